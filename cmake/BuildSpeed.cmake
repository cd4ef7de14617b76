# How the build is made quick enough for a cold build of everything on a small
# machine: precompiled headers, unity builds and a fast linker. None of these
# changes what is compiled, only how often the compiler reads the same headers.

# Precompiled headers pay off on a cold build; ccache cannot cache a source
# that includes one (without sloppiness settings), so a developer build with
# the ccache launcher keeps them off by default.
set(tarnwell_pch_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(tarnwell_pch_default OFF)
endif()
option(TARNWELL_PCH "Precompile the standard library, Qt and GoogleTest headers" ${tarnwell_pch_default})
# Unity builds compile a few sources of a target as one; files that clash with
# their neighbours are listed in tarnwell_unity_skip below. The inline code of
# the Qt and standard headers is optimised once per batch, not once per
# source: batches of 24 compile the model library in about three quarters of
# the processor time of batches of 8.
option(TARNWELL_UNITY "Compile the sources of each target in batches" ON)
set(TARNWELL_UNITY_BATCH 24 CACHE STRING "Sources per unity batch")

# mold (or lld) links the test executables in a fraction of ld's time.
find_program(TARNWELL_MOLD mold)
find_program(TARNWELL_LLD ld.lld)
if(TARNWELL_MOLD)
    add_link_options(-fuse-ld=mold)
elseif(TARNWELL_LLD)
    add_link_options(-fuse-ld=lld)
endif()

set(TARNWELL_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional>
    <limits> <map> <memory> <mutex> <numeric> <optional> <set> <span> <stop_token> <string> <thread>
    <unordered_map> <utility> <variant> <vector>)
set(TARNWELL_PCH_QTCORE <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QString> <QStringList> <QThreadPool>
    <QTimer> <QVariant>)
set(TARNWELL_PCH_QTGUI <QImage> <QPainter> <QPainterPath>)
set(TARNWELL_PCH_QTWIDGETS <QApplication> <QBoxLayout> <QLabel> <QMouseEvent> <QPushButton> <QWidget>)
set(TARNWELL_PCH_TESTS <gtest/gtest.h> <QCoreApplication> <QTemporaryDir>)

# Sources that define names (helpers in anonymous namespaces, macros) that
# another source of the same target defines too: they are compiled on their
# own. Paths relative to the top folder.
set(tarnwell_unity_skip
    # The IJG decoder is one source compiled for 8, 12 and 16 bits.
    src/dicom/codec/JPEGDecoderIJG8.c src/dicom/codec/JPEGDecoderIJG12.c
    src/dicom/codec/JPEGDecoderIJG16.c src/dicom/codec/JPEGDecoderTurbo.c
    # Helpers of the same name as a neighbour's, or a neighbour's using-directive
    # that makes a name ambiguous.
    bench/MARBench.cpp bench/RenderBench.cpp bench/StatsBench.cpp bench/WriteBench.cpp
    src/base/PropertyList.cpp src/dicom/FrameDecoding.cpp src/measure/MeasurementHit.cpp src/measure/StatisticsCard.cpp
    src/measure/StudyAnnotations.cpp src/measure/ValueLabel.cpp src/mar/MARSlicePipeline.cpp
    src/viewport/ui/MeasurementCardContent.cpp src/app/ui/ScanBadge.cpp src/volume/VolumeBuilder.cpp
    src/workspace/MeasurementEditing.cpp src/workspace/MeasurementRemoval.cpp src/workspace/Navigation.cpp
    tests/app/CommandToolbarStateTest.cpp tests/app/ui/LayoutPickerTest.cpp tests/browser/DropDecisionTest.cpp
    tests/browser/PaneDragTest.cpp tests/browser/ui/WorkstationDragTest.cpp
    tests/catalog/StudyHeaderOverridesTest.cpp tests/catalog/StudyRecordTest.cpp
    tests/database/StudyDatabaseTest.cpp tests/dicom/ClinicalMetadataTest.cpp tests/dicom/DICOMReaderTest.cpp
    tests/dicom/DatasetTest.cpp tests/dicom/DicomEditsTest.cpp tests/dicom/ImageFrameTest.cpp
    tests/dicom/codec/CodecLayerTest.cpp tests/dicom/codec/EncodedFileDecodingTest.cpp
    tests/measure/ImageMeasurementTest.cpp tests/measure/ImageMeasurementTextTest.cpp
    tests/measure/RegionStatisticsTest.cpp tests/measure/ViewRectTest.cpp tests/render/GPUParametersTest.cpp
    tests/mar/MetalReductionTest.cpp tests/render/gl/OffscreenImageTest.cpp
    tests/render/gl/ProjectionCacheTest.cpp tests/render/gl/ProjectionRendererTest.cpp
    tests/viewport/PaneNavigationTest.cpp tests/viewport/WindowBarModelTest.cpp
    tests/grid/WorkspaceGridPortTest.cpp tests/viewport/WorkspaceInputPortTest.cpp
    tests/viewport/ui/IntensityWindowControlTest.cpp tests/viewport/ui/PaneDrawingTest.cpp
    tests/viewport/ui/PlanarNMViewTest.cpp tests/viewport/ui/SeriesBrowserPanelTest.cpp
    tests/viewport/ui/TracerStripTest.cpp tests/viewport/ui/ViewportTest.cpp tests/volume/TracerFooterTest.cpp
    tests/workspace/LinkedPanesTest.cpp tests/workspace/PaneCameraTest.cpp
    tests/workspace/PreferenceChangesTest.cpp tests/workspace/RegionClipboardTest.cpp
    tests/workspace/SavedWorkspaceCaptureTest.cpp tests/app/ui/ToolListTest.cpp tests/volume/VolumeBuilderTest.cpp
    tests/volume/VolumeGeometryTest.cpp
)

# tarnwell_speed_up(target [HEADERS group...] [REUSE other]): HEADERS names
# the header groups to precompile beside the standard library and QtCore
# (QTGUI, QTWIDGETS, TESTS); REUSE takes the precompiled headers of a target
# compiled with the same flags.
function(tarnwell_speed_up target)
    cmake_parse_arguments(arg "" "REUSE" "HEADERS" ${ARGN})
    if(TARNWELL_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARNWELL_UNITY_BATCH})
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
            if(relative IN_LIST tarnwell_unity_skip)
                set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endif()
    if(NOT TARNWELL_PCH)
        return()
    endif()
    if(arg_REUSE)
        target_precompile_headers(${target} REUSE_FROM ${arg_REUSE})
        return()
    endif()
    set(headers ${TARNWELL_PCH_STD} ${TARNWELL_PCH_QTCORE})
    foreach(group IN LISTS arg_HEADERS)
        list(APPEND headers ${TARNWELL_PCH_${group}})
    endforeach()
    # C sources of the same target get none (the lists are C++ headers).
    list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>")
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
