/*
 * Exercises how a Workspace reacts when metal artifact reduction is switched on or off for the CT
 * it shows. A test usually plants a ready display in the cache, makes a choice with select() on
 * the volume's reduction, and then lets queued events run. The choice belongs to the volume, so it
 * outlives a workspace and can be mirrored to another volume. The workspace holds a subscription
 * to that reduction and tells its own observers about a new display on a later turn of the event
 * loop. Checks on signals therefore need deliverQueued() first, while marDisplay() and
 * renderedAnatomy() answer at once.
 */
#include "workspace/Workspace.h"

#include "mar/MetalReduction.h"
#include "workspace/WorkspaceFixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class MetalArtifacts : public WorkspaceTest
{
};

// A corrected display waiting in the display cache, so that switching the
// reduction on shows it at once, without background work.
std::shared_ptr<const MARDisplay> cachedCorrection(const std::shared_ptr<Volume> &volume,
                                                   MARStrength strength = MARStrength::medium)
{
    auto display = std::make_shared<const MARDisplay>(MARDisplay{volume->withVoxels(volume->voxels), strength});
    // The key includes the strength, so switchOn() must be called with the same strength to find
    // this entry. Both helpers default to medium for that reason.
    MetalReduction::displayCache().insert(MetalReduction::cacheKey(*volume, strength),
                                          new std::shared_ptr<const MARDisplay>(display), 1);
    return display;
}

void switchOn(const std::shared_ptr<Volume> &volume, MARStrength strength = MARStrength::medium)
{
    metalReductionOf(*volume).select(true, strength, volume);
}

// Runs the pending events once. Without this call a test would see the new display but no signal
// for it.
void deliverQueued()
{
    QCoreApplication::processEvents();
}

TEST_F(MetalArtifacts, ACorrectedImageIsAnnouncedOnALaterTurnThenSignalled)
{
    Workspace workspace;
    auto volume = ct();
    workspace.anatomy.set(volume);
    // The subscription comes from setting a CT as anatomy. Stop here if it is absent, since the
    // signals expected below depend on it.
    ASSERT_TRUE(workspace.marSubscription);
    const auto display = cachedCorrection(volume);
    std::vector<std::string> order;
    QObject::connect(&workspace, &Workspace::willChange, [&] { order.push_back("willChange"); });
    QObject::connect(&workspace, &Workspace::imageChanged, [&] { order.push_back("image"); });
    QObject::connect(&workspace, &Workspace::marImageChanged, [&] { order.push_back("marImage"); });
    switchOn(volume);
    // The new display can be read straight after the choice, while the observers have heard
    // nothing yet.
    EXPECT_EQ(workspace.marDisplay(), display);
    EXPECT_EQ(workspace.renderedAnatomy(), display->volume);
    EXPECT_TRUE(order.empty());
    deliverQueued();
    // The whole sequence is compared, so a repeated signal fails the test just as a wrong order
    // does.
    EXPECT_EQ(order, (std::vector<std::string>{"willChange", "image", "marImage"}));
}

TEST_F(MetalArtifacts, TheSameDisplayObjectIsDeliveredOnce)
{
    Workspace workspace;
    auto volume = ct();
    workspace.anatomy.set(volume);
    cachedCorrection(volume);
    Announcements seen(workspace);
    switchOn(volume);
    deliverQueued();
    EXPECT_EQ(seen.marImage, 1);
    // The signal is sent by hand with no new choice behind it. The count stays at 1 because the
    // display is the object already delivered.
    Q_EMIT metalReductionOf(*volume).displayChanged(); // the same display again
    deliverQueued();
    EXPECT_EQ(seen.marImage, 1);
    // Back to the uncorrected image is a change too.
    metalReductionOf(*volume).select(false, MARStrength::medium, volume);
    deliverQueued();
    EXPECT_EQ(seen.marImage, 2);
    EXPECT_EQ(workspace.marDisplay(), nullptr);
    EXPECT_EQ(workspace.renderedAnatomy(), volume);
}

// A choice on the old CT is still in the queue when the anatomy is replaced, and it must not be
// reported for the new one.
TEST_F(MetalArtifacts, ADisplayArrivingAfterTheAnatomyChangedDoesNothing)
{
    Workspace workspace;
    auto first = ct();
    workspace.anatomy.set(first);
    cachedCorrection(first);
    Announcements seen(workspace);
    switchOn(first); // queued
    workspace.anatomy.set(ct());
    // Setting the anatomy announces a change of its own. The count is taken after that write and
    // before the queue runs, so a difference can come only from the late display.
    const int announcedByTheWrite = seen.willChange;
    deliverQueued();
    EXPECT_EQ(seen.marImage, 0);
    EXPECT_EQ(seen.willChange, announcedByTheWrite);
}

TEST_F(MetalArtifacts, ADisplayForAWorkspaceThatWentIsDropped)
{
    auto volume = ct();
    cachedCorrection(volume);
    {
        // The inner scope destroys the workspace while its delivery is still queued.
        Workspace workspace;
        workspace.anatomy.set(volume);
        switchOn(volume);
    }
    deliverQueued(); // nothing to reach, nothing to crash
    // The choice is stored with the volume, so it survives the workspace that showed it.
    EXPECT_TRUE(metalReductionOf(*volume).enabled());
}

TEST_F(MetalArtifacts, ReplacingTheAnatomyKeepsOrEndsTheSubscriptionAndLinks)
{
    Workspace workspace;
    auto volume = ct();
    auto source = ct();
    workspace.anatomy.set(volume);
    // A weak pointer to the liveness flag follows this one subscription. Testing marSubscription
    // alone could not tell a kept subscription from a new one put in its place.
    const std::weak_ptr<const bool> subscription = workspace.marSubscription->liveness();
    // The links and their source are set by hand here, so the test covers what replacing the
    // anatomy does to them, apart from linkMetalReduction().
    workspace.marLinks = Workspace::mirrorMetalReduction(volume, source);
    workspace.linkedMARSource = source;

    workspace.anatomy.set(volume); // the same CT object: nothing changes
    EXPECT_FALSE(subscription.expired());
    EXPECT_EQ(workspace.marLinks.size(), 2u);
    EXPECT_EQ(workspace.linkedMARSource.lock(), source);

    workspace.anatomy.set(mr());
    EXPECT_TRUE(subscription.expired());
    EXPECT_FALSE(workspace.marSubscription);
    EXPECT_TRUE(workspace.marLinks.empty());
    // The test still owns the source, so an expired pointer here means that the workspace let go
    // of it, not that the volume died.
    EXPECT_TRUE(workspace.linkedMARSource.expired());
    // The links are gone with them.
    switchOn(source);
    EXPECT_FALSE(metalReductionOf(*volume).enabled());

    // No anatomy leaves nothing to subscribe to, and a later CT must start a fresh subscription.
    workspace.anatomy.set(nullptr);
    EXPECT_FALSE(workspace.marSubscription);
    workspace.anatomy.set(ct());
    EXPECT_TRUE(workspace.marSubscription);
}

TEST_F(MetalArtifacts, MirroredVolumesKeepTheirChoicesEqual)
{
    auto first = ct();
    auto second = ct();
    // The mirroring lasts as long as the returned subscriptions, so the caller has to keep them.
    std::vector<Subscription> links = Workspace::mirrorMetalReduction(first, second);
    metalReductionOf(*first).select(true, MARStrength::high, first);
    EXPECT_TRUE(metalReductionOf(*second).enabled());
    EXPECT_EQ(metalReductionOf(*second).strength(), MARStrength::high);
    // The strength is mirrored even when the choice switches the reduction off.
    metalReductionOf(*second).select(false, MARStrength::low, second);
    EXPECT_FALSE(metalReductionOf(*first).enabled());
    EXPECT_EQ(metalReductionOf(*first).strength(), MARStrength::low);

    // A volume that went is not followed, nor does it follow.
    second.reset();
    // The links are still held here, so this choice is made while one end of the mirror no longer
    // exists.
    metalReductionOf(*first).select(true, MARStrength::medium, first);
    EXPECT_TRUE(metalReductionOf(*first).enabled());

    auto third = ct();
    // The first volume is on when this link is made, yet the third reads off below. Mirroring
    // passes on later choices and does not copy the one already in force.
    links = Workspace::mirrorMetalReduction(first, third);
    links.clear();
    metalReductionOf(*first).select(false, MARStrength::medium, first);
    EXPECT_FALSE(metalReductionOf(*third).enabled());
    metalReductionOf(*third).select(true, MARStrength::medium, third);
    EXPECT_FALSE(metalReductionOf(*first).enabled());
}

TEST_F(MetalArtifacts, ALinkedSourceHandsItsChoiceToTheAnatomyAndMirrorsBothWays)
{
    Workspace workspace;
    auto shown = ct();
    auto source = ct();
    workspace.anatomy.set(shown);
    metalReductionOf(*source).select(true, MARStrength::high, source);

    // Unlike mirrorMetalReduction() alone, linking hands over the source's present choice at once:
    // on, at high strength.
    workspace.linkMetalReduction(source);
    EXPECT_TRUE(metalReductionOf(*shown).enabled());
    EXPECT_EQ(metalReductionOf(*shown).strength(), MARStrength::high);
    metalReductionOf(*shown).select(false, MARStrength::low, shown);
    EXPECT_FALSE(metalReductionOf(*source).enabled());

    // Linking the same source again keeps the links; none ends them.
    workspace.linkMetalReduction(source);
    // One link for each direction; a second pair added by the repeated call would give 4.
    EXPECT_EQ(workspace.marLinks.size(), 2u);
    workspace.linkMetalReduction(nullptr);
    EXPECT_TRUE(workspace.marLinks.empty());
    metalReductionOf(*source).select(true, MARStrength::medium, source);
    EXPECT_FALSE(metalReductionOf(*shown).enabled());

    // A source that is the anatomy itself links nothing.
    workspace.linkMetalReduction(shown);
    EXPECT_TRUE(workspace.marLinks.empty());
}

TEST_F(MetalArtifacts, FrozenCopiesKeepTheCorrectionInForce)
{
    Workspace workspace;
    auto volume = ct();
    workspace.anatomy.set(volume);
    const auto display = cachedCorrection(volume);
    switchOn(volume);
    deliverQueued();

    // The copy is made while the correction is in force, and it holds on to that display object.
    const auto copy = workspace.tabs().frozenExportCopy();
    EXPECT_EQ(copy->tabs().frozenMAR, display);
    ASSERT_TRUE(copy->marSubscription);
    Announcements seen(*copy);
    // The choice changes on the shared volume, so the live workspace returns to the plain CT while
    // the copy neither changes nor announces anything.
    metalReductionOf(*volume).select(false, MARStrength::medium, volume);
    deliverQueued();
    EXPECT_EQ(seen.marImage, 0);
    EXPECT_EQ(seen.willChange, 0);
    EXPECT_EQ(workspace.renderedAnatomy(), volume);
    EXPECT_EQ(copy->marDisplay(), display);
    EXPECT_EQ(copy->renderedAnatomy(), display->volume);
    // A copy of the copy keeps the same frozen display.
    EXPECT_EQ(copy->tabs().frozenExportCopy()->marDisplay(), display);

    // A copy made without a correction draws the plain CT.
    const auto plain = workspace.tabs().frozenExportCopy();
    // The reduction was switched off above, so there was no display to freeze.
    EXPECT_EQ(plain->tabs().frozenMAR, nullptr);
    EXPECT_EQ(plain->renderedAnatomy(), volume);
}

TEST_F(MetalArtifacts, CandidateIsAnHUCTNotShownAsEmission)
{
    struct Case {
        const char *name;
        // Runs on a workspace that already shows a CT in HU, so the empty function is the plain
        // positive case and the others change that setup.
        std::function<void(Workspace &)> arrange;
        bool candidate;
    };
    const Case cases[] = {
        {"CT in HU", [](Workspace &) {}, true},
        {"CT in other units", [](Workspace &w) { w.anatomy.set(makeVolume({.unit = QStringLiteral("MU")})); },
         false},
        {"MR", [](Workspace &w) { w.anatomy.set(mr()); }, false},
        {"no anatomy", [](Workspace &w) { w.anatomy.set(nullptr); }, false},
        {"reference series", [](Workspace &w) { w.referenceSeries.set(ReferenceSeries{}); }, false},
        {"focus on emission",
         [](Workspace &w) {
             // Emission has to be loaded for this case. The last case shows that focusing the MIP
             // pane without an emission volume still leaves the CT a candidate.
             w.nuclear.set(petSUV());
             w.focus(Pane::emission);
         },
         false},
        {"focus on the 3D MIP without emission", [](Workspace &w) { w.focus(Pane::mip); }, true},
    };
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.anatomy.set(ct());
        c.arrange(workspace);
        EXPECT_EQ(workspace.marCandidate() != nullptr, c.candidate) << c.name;
        if (c.candidate) {
            EXPECT_EQ(workspace.marCandidate(), workspace.anatomy()) << c.name;
        }
    }
}

TEST_F(MetalArtifacts, ToggleSwitchesTheCandidatesReduction)
{
    Workspace workspace;
    auto volume = ct();
    workspace.anatomy.set(volume);
    // High strength is stored while the reduction is off, so the toggle can be seen to keep the
    // strength and not fall back to another.
    metalReductionOf(*volume).select(false, MARStrength::high, volume);
    workspace.toggleMetalReduction();
    EXPECT_TRUE(metalReductionOf(*volume).enabled());
    EXPECT_EQ(metalReductionOf(*volume).strength(), MARStrength::high);
    workspace.toggleMetalReduction();
    EXPECT_FALSE(metalReductionOf(*volume).enabled());

    // With emission in focus there is no candidate. The reduction is off at this point, so a
    // toggle that still reached the CT would switch it on.
    workspace.nuclear.set(petSUV());
    workspace.focus(Pane::emission);
    workspace.toggleMetalReduction();
    EXPECT_FALSE(metalReductionOf(*volume).enabled());
}

TEST_F(MetalArtifacts, AskingForTheDisplayMakesNoController)
{
    Workspace workspace;
    auto volume = makeVolume({.modality = QStringLiteral("MR"), .unit = QString()});
    workspace.anatomy.set(volume);
    EXPECT_EQ(workspace.marDisplay(), nullptr);
    EXPECT_EQ(workspace.renderedAnatomy(), volume);
    // Checked last, because the two reads above are the calls that must leave the volume without a
    // controller.
    EXPECT_FALSE(hasMetalReduction(*volume));
}

} // namespace
