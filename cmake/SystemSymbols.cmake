# System symbols: the views name the symbols they show by short names
# ("chevron.down", "play.fill"); each is drawn with a scalable symbolic icon of
# the Adwaita theme (Debian's adwaita-icon-theme, by the GNOME Project),
# compiled from the installed theme into the resource ":/symbols/<name>.svg".
# Nothing of the theme is kept in the repository. The few symbols that the
# theme has nothing fitting for ("circle.dashed", "waveform.path.ecg", "ruler",
# "slider.horizontal.3") are our own drawings in resources/symbols, which the
# application's resources put under the same ":/symbols/".

set(TARNWELL_ADWAITA_DIR /usr/share/icons/Adwaita/scalable CACHE PATH
    "The scalable folder of the installed Adwaita icon theme")

# Symbol name, then the icon of the theme that draws it (relative to
# TARNWELL_ADWAITA_DIR, without ".svg").
set(TARNWELL_SYSTEM_SYMBOLS
    "play.fill"              actions/media-playback-start-symbolic
    "pause.fill"             actions/media-playback-pause-symbolic
    "chevron.left"           ui/pan-start-symbolic
    "chevron.right"          ui/pan-end-symbolic
    "chevron.down"           ui/pan-down-symbolic
    "xmark"                  ui/window-close-symbolic
    "house"                  actions/go-home-symbolic
    "checkmark"              actions/object-select-symbolic
    "arrow.left.arrow.right" actions/object-flip-horizontal-symbolic
    "square.stack.3d.up"     actions/view-paged-symbolic
    "square.on.square"       actions/edit-copy-symbolic
    "square.dashed"          ui/window-maximize-symbolic
    "cube.transparent"       mimetypes/package-x-generic-symbolic
    "magnifyingglass"        actions/edit-find-symbolic
    "xmark.circle.fill"      actions/edit-clear-symbolic
    "info.circle"            status/dialog-information-symbolic
    "book.closed"            legacy/accessories-dictionary-symbolic
    "gearshape"              emblems/emblem-system-symbolic
    "display"                devices/video-display-symbolic
    "cube"                   mimetypes/application-x-appliance-symbolic
    "keyboard"               devices/input-keyboard-symbolic
    "externaldrive"          devices/drive-harddisk-symbolic
    "square.and.arrow.up.on.square" actions/send-to-symbolic
    "tray"                   places/folder-symbolic
    "textformat"             actions/font-select-symbolic
    "doc.text"               mimetypes/text-x-generic-symbolic
    # The images of the menu bar's items.
    "command"                legacy/preferences-desktop-keyboard-shortcuts-symbolic
    "questionmark.circle"    status/dialog-question-symbolic
    "macwindow"              ui/focus-windows-symbolic
    "macwindow.badge.plus"   ui/window-new-symbolic
    "power"                  actions/system-shutdown-symbolic
    "scissors"               actions/edit-cut-symbolic
    "document.on.document"   actions/edit-copy-symbolic
    "document.on.clipboard"  actions/edit-paste-symbolic
    "trash"                  actions/edit-delete-symbolic
    "selection.pin.in.out"   actions/edit-select-all-symbolic
    "arrow.uturn.backward"   actions/edit-undo-symbolic
    "arrow.uturn.forward"    actions/edit-redo-symbolic
    "eye"                    actions/view-reveal-symbolic
    "eye.slash"              actions/view-conceal-symbolic
    "xmark.rectangle"        ui/window-close-symbolic
    "minus.rectangle"        ui/window-minimize-symbolic
    "plus.magnifyingglass"   actions/zoom-in-symbolic
    "square.2.layers.3d.top.filled" actions/view-paged-symbolic
    "arrow.up.left.and.arrow.down.right" actions/view-fullscreen-symbolic
    "arrow.down.right.and.arrow.up.left" actions/view-restore-symbolic
    "square"                 actions/media-playback-stop-symbolic
    "arrow.up.to.line"       actions/go-top-symbolic
    "arrow.down.to.line"     actions/go-bottom-symbolic
    "equal"                  actions/format-justify-fill-symbolic
)

# Adds the symbols to the target's resources. Configuring fails when the theme
# lacks one of them.
function(tarnwell_add_system_symbols target)
    set(folder ${CMAKE_BINARY_DIR}/symbols)
    set(files)
    set(pairs ${TARNWELL_SYSTEM_SYMBOLS})
    while(pairs)
        list(POP_FRONT pairs name icon)
        set(source ${TARNWELL_ADWAITA_DIR}/${icon}.svg)
        if(NOT EXISTS ${source})
            message(FATAL_ERROR "The system symbol \"${name}\" is drawn with ${source}, which is "
                "missing. Install Debian's adwaita-icon-theme (scripts/setup.sh does) or set "
                "TARNWELL_ADWAITA_DIR to the scalable folder of an installed Adwaita theme.")
        endif()
        # A copy in the build folder under the symbol's name (configure_file
        # also configures again when the theme's file changes).
        configure_file(${source} ${folder}/${name}.svg COPYONLY)
        list(APPEND files ${folder}/${name}.svg)
    endwhile()
    qt_add_resources(${target} tarnwell_symbols PREFIX "/symbols" BASE ${folder} FILES ${files})
endfunction()
