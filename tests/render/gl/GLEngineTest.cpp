/*
 * Exercises the OpenGL engine from creation to the copies it keeps of volumes. Creation is tried
 * with whole and with damaged resources, and each failure must arrive as an ImportError with the
 * right message. The rest uploads small volumes with known voxels and reads textures and buffers
 * back, to show that every copy belongs to its own volume. The cache counts show when a copy is
 * made, shared and dropped; dropping one may need the event loop to run.
 */
#include "render/gl/GLEngine.h"

#include "support/EventLoop.h"
#include "support/gl/GLScenes.h"
#include "volume/Volume.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

namespace {

// Voxels count up from first: size 3 by 4 by 5 from 10 gives 10 to 69. A misplaced row or slice,
// or another volume's data, therefore shows in a comparison. Empty depths mean evenly spaced
// slices.
std::shared_ptr<Volume> makeVolume(std::array<std::int64_t, 3> size, float first,
                                   std::vector<float> depths = {})
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = size;
    p.voxels.resize(std::size_t(size[0] * size[1] * size[2]));
    std::iota(p.voxels.begin(), p.voxels.end(), first);
    p.depths = std::move(depths);
    return Volume::create(std::move(p));
}

// Turns the exception into its message. An empty string means that creation succeeded, so a test
// for a failure must also rule out the empty string.
QString creationFailure(const GLEngine::Resources &resources)
{
    try {
        GLEngine::create(resources);
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

// count must be at least width × height × depth, because glGetTexImage writes the whole level
// whatever the vector's size.
std::vector<float> readTexture(GLEngine &engine, GPUTexture texture, std::size_t count)
{
    EngineContextScope scope(engine);
    // Starts at -1, so places the driver did not write stand out against the expected voxels.
    std::vector<float> values(count, -1);
    auto &gl = engine.gl();
    gl.glBindTexture(GL_TEXTURE_3D, texture.name);
    // Rows of four-byte floats are already multiples of 4, so this alignment adds no padding and
    // the values can be compared as one run.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_FLOAT, values.data());
    gl.glBindTexture(GL_TEXTURE_3D, 0);
    return values;
}

std::vector<float> readBuffer(GLEngine &engine, GPUBuffer buffer)
{
    EngineContextScope scope(engine);
    auto &gl = engine.gl();
    GLint64 size = 0;
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name);
    // The size comes from the driver, not from GPUBuffer, so a comparison with the result also
    // checks how much was really allocated.
    gl.glGetBufferParameteri64v(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<float> values(std::size_t(size) / sizeof(float));
    gl.glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(values.size() * sizeof(float)), values.data());
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return values;
}

class EngineTest : public ::testing::Test
{
protected:
    // A new engine for every test, so the cache counts start at zero and do not depend on the
    // order of the tests.
    void SetUp() override { engine = GLEngine::create(GLEngine::Resources::application()); }
    std::unique_ptr<GLEngine> engine;
};

} // namespace

// --- Creation ---------------------------------------------------------------------

TEST(GLEngineCreation, ApplicationResourcesMakeAllThreePrograms)
{
    auto engine = GLEngine::create(GLEngine::Resources::application());
    EXPECT_NE(engine->plainProgram(), 0u);
    EXPECT_NE(engine->projectionProgram(), 0u);
    EXPECT_NE(engine->displayProgram(), 0u);
    EXPECT_EQ(engine->palettes().byteCount, 28672);
    // Four bytes are one float: the buffer for evenly spaced volumes is small but not empty.
    EXPECT_EQ(engine->noDepths().byteCount, 4);
}

// Several cases carry two faults at once, and the message shows which check ran first: a missing
// shader comes before the tables, and the tables before compiling.
TEST(GLEngineCreation, FailuresCarryTheFirstProblemInCreationOrder)
{
    const auto application = GLEngine::Resources::application();
    ASSERT_TRUE(application.shader && application.paletteTables);
    const QByteArray shader = *application.shader;
    const QByteArray tables = *application.paletteTables;
    QByteArray withoutProjection = shader;
    withoutProjection.replace("void projectMIP()", "void projectMax()");
    // If the shader's text no longer held this signature, replace would do nothing and the case
    // below would test an intact shader.
    ASSERT_NE(withoutProjection, shader);

    struct Case {
        const char *name;
        std::optional<QByteArray> shader;
        std::optional<QByteArray> tables;
        QString message;
    };
    // The two wrong lengths are one byte off either way, 28671 and 28673, so the size must match
    // exactly. In the last case the bad bytes sit in a shader comment: the code itself is intact,
    // and only the encoding can be refused.
    const Case cases[] = {
        {"no shader", std::nullopt, tables, QString::fromUtf8(GLEngine::deviceUnavailableMessage)},
        {"no shader and no tables", std::nullopt, std::nullopt,
         QString::fromUtf8(GLEngine::deviceUnavailableMessage)},
        // The tables are checked before the shader text is compiled.
        {"short table, broken shader", QByteArray("not a shader"), tables.left(28671),
         QString::fromUtf8(GLEngine::colorTablesMessage)},
        {"long table", shader, tables + '\0', QString::fromUtf8(GLEngine::colorTablesMessage)},
        {"no tables", shader, std::nullopt, QString::fromUtf8(GLEngine::colorTablesMessage)},
        {"no projectMIP", withoutProjection, tables, QString::fromUtf8(GLEngine::mipShaderMessage)},
        {"not UTF-8", shader + "\n// \xff\xfe\n", tables, QString::fromUtf8(GLEngine::shaderEncodingMessage)},
    };
    // EXPECT rather than ASSERT, so one wrong message does not hide the cases after it.
    for (const Case &c : cases)
        EXPECT_EQ(creationFailure({c.shader, c.tables, std::nullopt}), c.message) << c.name;
}

TEST(GLEngineCreation, CompilerAndLinkerLogsAreTheMessage)
{
    const auto application = GLEngine::Resources::application();
    QByteArray broken = *application.shader;
    // The new text closes planePoint early around an undeclared name and hands the old body to a
    // function called other. The braces stay balanced, and the compiler's log names the
    // identifier.
    broken.replace("vec3 planePoint(vec2 uv)", "vec3 planePoint(vec2 uv) { undeclared = 1; }\nvec3 other(vec2 uv)");
    const QString compileLog = creationFailure({broken, application.paletteTables, std::nullopt});
    EXPECT_TRUE(compileLog.contains(QStringLiteral("undeclared"))) << compileLog.toStdString();

    QByteArray noDisplay = *application.shader;
    noDisplay.replace("void displayMIP()", "void displayMax()");
    const QString displayLog = creationFailure({noDisplay, application.paletteTables, std::nullopt});
    EXPECT_FALSE(displayLog.isEmpty());
    // The fixed message is kept for a missing projectMIP. Without displayMIP some other, non-empty
    // text must come back.
    EXPECT_NE(displayLog, QString::fromUtf8(GLEngine::mipShaderMessage));
}

TEST(GLEngineCreation, AFailureIsKeptAndNeverRetried)
{
    int attempts = 0;
    // The creation function throws on its first call. EngineOnce catches that and keeps it as the
    // outcome, so get can be called again without a second attempt.
    EngineOnce once([&] {
        ++attempts;
        return GLEngine::create({std::nullopt, std::nullopt, std::nullopt});
    });
    const EngineOutcome &first = once.get();
    const EngineOutcome &second = once.get();
    EXPECT_EQ(attempts, 1);
    // The same object, not an equal one: callers may hold on to the reference.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.engine(), nullptr);
    ASSERT_TRUE(second.failure());
    EXPECT_EQ(second.failure()->message, QString::fromUtf8(GLEngine::deviceUnavailableMessage));
    try {
        // The outcome can be read in two ways: engine and failure report without throwing, while
        // get throws the stored error.
        second.get();
        ADD_FAILURE() << "the failure was not thrown";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, QString::fromUtf8(GLEngine::deviceUnavailableMessage));
    }
}

TEST(GLEngineCreation, TheSharedEngineIsMadeOnce)
{
    const EngineOutcome &first = GLEngine::shared();
    ASSERT_NE(first.engine(), nullptr) << (first.failure() ? first.failure()->message.toStdString() : "");
    // Compares addresses, since a second engine would have textures and a cache of its own.
    EXPECT_EQ(GLEngine::shared().engine(), first.engine());
}

TEST(GLEngineCreation, LeavesTheCallersContextCurrent)
{
    // Stands for a caller in the middle of its own OpenGL work. Creation and upload both need the
    // engine's context; if either left that one current, the caller's next calls would go to the
    // wrong context.
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    auto engine = GLEngine::create(GLEngine::Resources::application());
    EXPECT_EQ(QOpenGLContext::currentContext(), &context);
    engine->texture(makeVolume({2, 2, 2}, 0));
    EXPECT_EQ(QOpenGLContext::currentContext(), &context);
    // The surface is declared after the context and so is destroyed before it. Letting go here
    // keeps the context from being current on a surface that is gone.
    context.doneCurrent();
}

// --- Volume textures ------------------------------------------------------------------

TEST_F(EngineTest, NoVolumeGivesThePlaceholder)
{
    // The placeholder is a real texture and means no volume was given. An empty result, as in the
    // test of a refused volume, means the upload failed.
    EXPECT_EQ(engine->texture(nullptr), engine->placeholder());
    EXPECT_EQ(engine->anatomyTexture(nullptr, nullptr), engine->placeholder());
    EXPECT_EQ(engine->cachedTextureCount(), 0u);
}

TEST_F(EngineTest, OneVolumeIsUploadedOnceWithItsVoxels)
{
    auto volume = makeVolume({3, 4, 5}, 10);
    const auto first = engine->texture(volume);
    const auto second = engine->texture(volume);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, engine->placeholder());
    EXPECT_EQ(engine->cachedTextureCount(), 1u);
    // 60 is 3 × 4 × 5, the whole volume.
    EXPECT_EQ(readTexture(*engine, *first, 60), volume->voxels);
}

TEST_F(EngineTest, ReleasedVolumesNeverLendTheirTextureToNewOnes)
{
    auto released = makeVolume({4, 3, 2}, 0);
    const auto old = engine->texture(released);
    ASSERT_TRUE(old);
    released.reset();
    // New volumes are likely to take the released one's address, and OpenGL
    // reuses deleted names: each must still read back its own voxels.
    std::vector<std::shared_ptr<Volume>> volumes;
    std::vector<GPUTexture> textures;
    for (int i = 0; i < 50; ++i) {
        volumes.push_back(makeVolume({4, 3, 2}, float(1000 * (i + 1))));
        const auto made = engine->texture(volumes.back());
        ASSERT_TRUE(made);
        // Names may come back after deletion, so the serial is what tells a new texture from an
        // old one.
        EXPECT_NE(made->serial, old->serial);
        textures.push_back(*made);
        // The slot is emptied before the new volume is made, which gives the allocator the chance
        // to hand out the same address. In the first round the voxels go from 1000 to 1023 and
        // then from -1000 to -977, so a stale copy cannot match.
        volumes.back().reset();
        volumes.back() = makeVolume({4, 3, 2}, float(-1000 * (i + 1)));
        const auto replaced = engine->texture(volumes.back());
        ASSERT_TRUE(replaced);
        EXPECT_EQ(readTexture(*engine, *replaced, 24), volumes.back()->voxels) << i;
    }
    // Only the live volumes keep copies once the next allocation has swept.
    EXPECT_LE(engine->cachedTextureCount(), 51u);
    engine->texture(makeVolume({1, 1, 1}, 0));
    // 50 volumes are alive in the vector, and the one-voxel upload makes 51. That last volume is
    // gone by now, but its copy still counts.
    EXPECT_EQ(engine->cachedTextureCount(), 51u);
}

// Its texture and depth table go with a released volume, whichever thread
// drops it last, without waiting for another volume to be uploaded.
TEST_F(EngineTest, AReleasedVolumeTakesItsCopiesWithIt)
{
    // Steps of 1.25 and 0.75, so this volume gets a depth table as well as a texture. The even one
    // gets only a texture.
    std::vector<float> depths{0, 1.25f, 2};
    auto uneven = makeVolume({2, 2, 3}, 5, depths);
    auto even = makeVolume({2, 2, 2}, 7);
    ASSERT_TRUE(engine->texture(uneven) && engine->depthTable(uneven) && engine->texture(even));
    ASSERT_EQ(engine->cachedTextureCount(), 2u);
    ASSERT_EQ(engine->cachedDepthTableCount(), 1u);

    uneven.reset();
    // The copies do not go within reset itself; the event loop has to turn first. The depth table
    // must be gone by the time the texture is.
    EXPECT_TRUE(testloop::spinUntil([&] { return engine->cachedTextureCount() == 1; }));
    EXPECT_EQ(engine->cachedDepthTableCount(), 0u);

    // The move leaves the thread with the last reference, so the volume dies there, where the
    // engine's context is not current. The copy must still go once this thread's event loop runs.
    std::thread elsewhere([volume = std::move(even)]() mutable { volume.reset(); });
    elsewhere.join();
    EXPECT_TRUE(testloop::spinUntil([&] { return engine->cachedTextureCount() == 0; }));

    // A volume that outlives its engine releases into nothing.
    auto survivor = makeVolume({2, 2, 2}, 9);
    ASSERT_TRUE(engine->texture(survivor));
    // The engine goes first here, the reverse of the cases above. Spinning afterwards gives any
    // release still queued the time to run, and it must not touch the destroyed engine.
    engine.reset();
    survivor.reset();
    testloop::spin(10);
}

TEST_F(EngineTest, AVolumeTheDriverRefusesGetsNoTextureAndIsNotRemembered)
{
    auto tooDeep = gltest::refusedVolume(*engine);
    EXPECT_FALSE(engine->texture(tooDeep));
    // Asked twice because the first refusal must leave nothing behind: no cache entry, and no
    // texture handed out the second time.
    EXPECT_FALSE(engine->texture(tooDeep));
    EXPECT_EQ(engine->cachedTextureCount(), 0u);
}

TEST_F(EngineTest, TheCorrectedVolumeStandsForTheAnatomy)
{
    auto anatomy = makeVolume({2, 2, 2}, 0);
    auto corrected = makeVolume({2, 2, 2}, 100);
    const auto plain = engine->anatomyTexture(anatomy, nullptr);
    const auto correction = engine->anatomyTexture(anatomy, corrected);
    ASSERT_TRUE(plain && correction);
    // Both ways in share one cache keyed by volume, so the anatomy's texture is the same whether
    // asked for directly or through anatomyTexture.
    EXPECT_EQ(plain, engine->texture(anatomy));
    EXPECT_EQ(correction, engine->texture(corrected));
    EXPECT_NE(plain, correction);
}

// --- Depth tables ------------------------------------------------------------------------

TEST_F(EngineTest, EvenlySpacedOrMissingVolumesShareNoDepths)
{
    // Both cases get the one shared buffer, and nothing is added to the table cache.
    EXPECT_EQ(engine->depthTable(nullptr), engine->noDepths());
    EXPECT_EQ(engine->depthTable(makeVolume({2, 2, 3}, 0)), engine->noDepths());
    EXPECT_EQ(engine->cachedDepthTableCount(), 0u);
}

TEST_F(EngineTest, UnevenSlicesGetTheirDepthsOnce)
{
    std::vector<float> depths(100);
    for (std::size_t i = 0; i < depths.size(); ++i)
        depths[i] = float(i) + (i % 3 == 0 ? 0.25f : 0.0f);
    auto volume = makeVolume({1, 1, 100}, 0, depths);
    const auto table = engine->depthTable(volume);
    ASSERT_TRUE(table);
    // 100 floats of four bytes each. With the read-back below this shows that the depths are
    // tightly packed, without padding between them.
    EXPECT_EQ(table->byteCount, 400);
    EXPECT_EQ(readBuffer(*engine, *table), depths);
    EXPECT_EQ(engine->depthTable(volume), table);
    EXPECT_EQ(engine->cachedDepthTableCount(), 1u);
}
