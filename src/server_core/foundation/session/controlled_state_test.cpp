#include "server_core/foundation/session/controlled_state.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace foundation {
namespace {

TEST(ControlledStateTest, RegistrationFailuresRetryTwiceThenGiveUpAndIdentityRejectionTakesANewIdentity) {
    ControlledState state;
    state.setDeviceInitialized(true);
    // Code 1006 asks for a new identity only while retries remain.
    EXPECT_EQ(state.decideInitFailure(1006), 1);
    EXPECT_EQ(state.decideInitFailure(500), 0);
    EXPECT_EQ(state.decideInitFailure(1006), 2);
    EXPECT_FALSE(state.isDeviceInitialized());
    state.setLastInitDate("2026-12-17");
    EXPECT_TRUE(state.needsDeviceInit(false, "2026-12-17")) << "given up: registered again the same day";
    EXPECT_EQ(state.decideInitFailure(500), 0) << "giving up starts the count anew";
    state.setDeviceInitialized(true);
    EXPECT_EQ(state.decideInitFailure(500), 0) << "a registration resets the count";
    EXPECT_EQ(state.decideInitFailure(500), 0);
    EXPECT_EQ(state.decideInitFailure(500), 2);
}

TEST(ControlledStateTest, RegistrationIsDueWhenForcedUnregisteredOrOnANewDay) {
    ControlledState state;
    EXPECT_TRUE(state.needsDeviceInit(false, "2026-12-17"));
    state.setDeviceInitialized(true);
    state.setLastInitDate("2026-12-17");
    EXPECT_FALSE(state.needsDeviceInit(false, "2026-12-17"));
    EXPECT_TRUE(state.needsDeviceInit(true, "2026-12-17"));
    EXPECT_TRUE(state.needsDeviceInit(false, "2026-12-18"));
    // A logout drops the levels, not the registration.
    state.setLoggedIn(false);
    EXPECT_EQ(state.sessionPhase(), SessionPhase::None);
    EXPECT_FALSE(state.needsDeviceInit(false, "2026-12-17"));
}

TEST(ControlledStateTest, UnattendedRetriesWaitThreeSecondsSixtyTimesThenThirty) {
    ControlledState state;
    std::vector<int32_t> delays;
    for (int i = 0; i < 62; ++i) delays.push_back(state.nextAutoStartRetryDelaySec());
    EXPECT_EQ(delays[0], 3);
    EXPECT_EQ(delays[59], 3);
    EXPECT_EQ(delays[60], 30);
    EXPECT_EQ(delays[61], 30);
}

TEST(ControlledStateTest, TheRoomCreatedNoticeWaitsForCredentialsAndALostRoomForgetsIt) {
    ControlledState state;
    EXPECT_FALSE(state.queryRoomCreatedForIpc());
    EXPECT_TRUE(state.markRoomCreatedNotified()) << "the GUI asked before";
    EXPECT_FALSE(state.markRoomCreatedNotified()) << "and hears it once";
    EXPECT_TRUE(state.queryRoomCreatedForIpc());
    EXPECT_FALSE(state.markRoomCreatedNotified()) << "a question after the notice leaves nothing pending";
    state.applyRoomState(0);
    EXPECT_FALSE(state.queryRoomCreatedForIpc());
}

// A login's outcome: success raises the logged-in level and asks for the
// room, the notice and a fresh connection; a failure asks only for a guest,
// and that only when it is fatal.
TEST(ControlledStateTest, TheLoginOutcomeDecidesWhatFollows) {
    struct Case {
        bool success;
        bool fatal;
        std::array<bool, 4> outcome;  // reset, create room, notify, create guest
        SessionPhase phase;
    };
    const Case cases[] = {
        {true, false, {true, true, true, false}, SessionPhase::LoggedIn},
        {true, true, {true, true, true, false}, SessionPhase::LoggedIn},
        {false, true, {false, false, false, true}, SessionPhase::None},
        {false, false, {false, false, false, false}, SessionPhase::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "success " << c.success << ", fatal " << c.fatal);
        ControlledState state;
        const ControlledState::LoginOutcome outcome = state.decideLoginOutcome(c.success, c.fatal);
        EXPECT_EQ((std::array<bool, 4>{outcome.resetGuestAndConnection, outcome.createRoomNow,
                                       outcome.notifySessionFlag, outcome.createGuest}),
                  c.outcome);
        EXPECT_EQ(state.sessionPhase(), c.phase);
    }
}

// Only code 1006 asks for a new identity, not its neighbours.
TEST(ControlledStateTest, OnlyCode1006AsksForANewIdentity) {
    for (const auto& [code, decision] : {std::pair{1005, 0}, std::pair{1006, 1}, std::pair{1007, 0}}) {
        ControlledState state;
        EXPECT_EQ(state.decideInitFailure(code), decision) << code;
    }
}

// Dropping a level drops control with it: raised again, the lower level
// does not come back controlled.
TEST(ControlledStateTest, DroppedLevelsTakeControlWithThem) {
    const std::pair<const char*, void (*)(ControlledState&)> drops[] = {
        {"all levels cleared", [](ControlledState& s) { s.clearAllLevels(); }},
        {"registration dropped", [](ControlledState& s) { s.setDeviceInitialized(false); }},
        {"logged out", [](ControlledState& s) { s.setLoggedIn(false); }},
    };
    for (const auto& [name, drop] : drops) {
        ControlledState state;
        state.setLoggedIn(true);
        state.setDeviceInitialized(true);
        state.applyRoomState(2);
        state.setControlled(true);
        ASSERT_EQ(state.sessionPhase(), SessionPhase::Controlled) << name;
        drop(state);
        state.setLoggedIn(true);
        state.setDeviceInitialized(true);
        EXPECT_EQ(state.sessionPhase(), SessionPhase::DeviceInitialized) << name;
    }
}

// The controllable switch is announced when it changes, with its new value.
TEST(ControlledStateTest, ControllableIsAnnouncedOnlyWhenItChanges) {
    struct Log {
        void on(const bool value) { seen.push_back(value); }
        std::vector<bool> seen;
    } log;
    ControlledState state;
    state.controllableChanged.connect(utils::makeSignalSlot<const bool>(&log, &Log::on));
    const bool initial = state.controllable();
    state.setControllable(initial);
    state.setControllable(!initial);
    state.setControllable(!initial);
    state.setControllable(initial);
    EXPECT_EQ(log.seen, (std::vector<bool>{!initial, initial}));
}

// Room states as the controlled session moves through them, with the
// credentials and a controller between. After each step: the phase, and
// whether the GUI may hear of the room at once. A phase change is announced
// once, with the new phase; an unchanged phase is not announced.
TEST(ControlledStateTest, RoomStatesRaiseAndDropTheRoomAndControlLevels) {
    enum class Step { Lost, Creating, Created, Failed, Credentials, ControllerJoins };
    struct After {
        Step step;
        SessionPhase phase;
        bool roomKnownToGui;
    };
    struct Case {
        const char* name;
        std::vector<After> steps;
    };
    using P = SessionPhase;
    const Case cases[] = {
        {"created, then failed",
         {{Step::Creating, P::DeviceInitialized, false},
          {Step::Created, P::RoomCreated, false},
          {Step::Credentials, P::RoomCreated, true},
          {Step::Failed, P::DeviceInitialized, false}}},
        {"created, then lost",
         {{Step::Created, P::RoomCreated, false},
          {Step::Credentials, P::RoomCreated, true},
          {Step::Lost, P::DeviceInitialized, false}}},
        {"controlled, then kicked out",
         {{Step::Created, P::RoomCreated, false},
          {Step::Credentials, P::RoomCreated, true},
          {Step::ControllerJoins, P::Controlled, true},
          {Step::Failed, P::DeviceInitialized, false}}},
        {"controlled, then lost",
         {{Step::Created, P::RoomCreated, false},
          {Step::ControllerJoins, P::Controlled, false},
          {Step::Lost, P::DeviceInitialized, false}}},
        {"creating fails",
         {{Step::Creating, P::DeviceInitialized, false}, {Step::Failed, P::DeviceInitialized, false}}},
        {"creating changes no level",
         {{Step::Created, P::RoomCreated, false},
          {Step::Credentials, P::RoomCreated, true},
          {Step::ControllerJoins, P::Controlled, true},
          {Step::Creating, P::Controlled, true}}},
        {"failed, then created anew",
         {{Step::Created, P::RoomCreated, false},
          {Step::Credentials, P::RoomCreated, true},
          {Step::Failed, P::DeviceInitialized, false},
          {Step::Creating, P::DeviceInitialized, false},
          {Step::Created, P::RoomCreated, false},
          {Step::Credentials, P::RoomCreated, true}}},
    };

    struct PhaseLog {
        void onPhase(const SessionPhase phase) { seen.push_back(phase); }
        std::vector<SessionPhase> seen;
    };
    for (const Case& c : cases) {
        ControlledState state;
        state.setLoggedIn(true);
        state.setDeviceInitialized(true);
        PhaseLog log;
        state.phaseChanged.connect(utils::makeSignalSlot<const SessionPhase>(&log, &PhaseLog::onPhase));
        SessionPhase before = state.sessionPhase();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const After& after = c.steps[i];
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i + 1));
            log.seen.clear();
            switch (after.step) {
                case Step::Lost: state.applyRoomState(0); break;
                case Step::Creating: state.applyRoomState(1); break;
                case Step::Created: state.applyRoomState(2); break;
                case Step::Failed: state.applyRoomState(3); break;
                case Step::Credentials: state.markRoomCreatedNotified(); break;
                case Step::ControllerJoins: state.setControlled(true); break;
            }
            EXPECT_EQ(state.sessionPhase(), after.phase);
            const std::vector<SessionPhase> announced =
                after.phase == before ? std::vector<SessionPhase>{} : std::vector<SessionPhase>{after.phase};
            EXPECT_EQ(log.seen, announced);
            EXPECT_EQ(state.queryRoomCreatedForIpc(), after.roomKnownToGui);
            before = after.phase;
        }
    }
}

}  // namespace
}  // namespace foundation
