#include "support/screens.h"

#include "computer_match/ai_multiplayer.h"
#include "frontend/ads_manager.h"
#include "frontend/avatars.h"
#include "frontend/first_throw_hint.h"
#include "frontend/gdpr_consent.h"
#include "frontend/level_manager.h"
#include "frontend/main_menu_manager.h"
#include "lane/game_manager.h"
#include "lane/throw_replay.h"
#include "online/game_manager_multiplayer.h"
#include "online/rejoin_notice.h"
#include "platform/ads/ads.h"
#include "platform/anim/animator.h"
#include "platform/input/input.h"
#include "platform/history/history.h"
#include "platform/ui/widgets.h"
#include "scenes/scenes.h"

namespace rv::test {

namespace {

constexpr double kFrame = 1.0 / 30;
// The first set of pins stands and the sheet has slid into view by then.
constexpr double kLaneSettleSeconds = 4.0;

void run(Engine& e, double seconds) {
    for (double t = 0; t < seconds; t += kFrame)
        e.step(kFrame);
}

void tapButton(Engine& e, const char* name) {
    if (GameObject* o = e.findByName(name))
        if (Button* b = o->getComponent<Button>()) b->click();
    e.step(kFrame);
}

void setText(Engine& e, const char* name, const std::string& value) {
    if (GameObject* o = e.findByName(name))
        if (Text* t = o->getComponent<Text>()) t->text = value;
}

// A player who has answered the consent question, named themselves and picked an avatar.
void returningPlayer(Engine& e) {
    e.prefs().setInt(kGdprKey, kGdprAnswered);
    e.prefs().setInt(kGdprConsentKey, 1);
    e.prefs().setString(kPlayerNickNameKey, "Ada");
    e.prefs().setInt(kSelectedAvatarKey, 3);
    e.prefs().setInt(kHasBowledKey, 1);
}

void menu(Engine& e) {
    returningPlayer(e);
    e.loadScene(scenes::kMainMenuScene);
    run(e, 0.2);
}

// A game well under way, so the sheet shows every kind of mark.
void fillSheet(PlayerScoreTable* sheet) {
    const char* marks[][3] = {{"10", "-", ""}, {"9", "1", ""},    {"7", "2", ""}, {"10", "-", ""},
                              {"10", "-", ""}, {"8", "0", ""},    {"6", "4", ""}, {"10", "-", ""},
                              {"9", "0", ""},  {"10", "10", "10"}};
    const char* totals[] = {"20", "37", "46", "74", "92", "100", "120", "139", "148", "176"};
    if (!sheet) return;
    for (std::size_t i = 0; i < sheet->Table.size() && i < 10; ++i) {
        RoundUI& r = sheet->Table[i];
        if (Text* t = r.Frame_1_Text.get()) t->text = marks[i][0];
        if (Text* t = r.Frame_2_Text.get()) t->text = marks[i][1];
        if (Text* t = r.Frame_3_text.get()) t->text = marks[i][2];
        if (Text* t = r.RoundTotalText.get()) t->text = totals[i];
    }
    if (Text* t = sheet->GrandTotalScore.get()) t->text = "176";
    if (Text* t = sheet->PlayerNameText.get()) t->text = "Alexandra Featherstonehaugh";
}

// The sheet slides out while a ball rolls; the panels are shown over an open sheet.
void openSheet(Engine& e) {
    if (GameObject* area = e.findByName("SheetArea"))
        if (auto* a = area->getComponent<Animator>()) a->setBool("Open", true);
    run(e, 0.6);
}

void singleLane(Engine& e) {
    returningPlayer(e);
    e.loadScene(scenes::kSinglePlayerLaneScene);
    run(e, kLaneSettleSeconds);
    openSheet(e);
    if (GameManager* gm = GameManager::instance(e).get()) fillSheet(gm->ScoreTable.get());
}

void computerLane(Engine& e) {
    returningPlayer(e);
    e.loadScene(scenes::kComputerLaneScene);
    run(e, kLaneSettleSeconds);
    openSheet(e);
    if (AI_Multiplayer* ai = AI_Multiplayer::instance(e).get()) {
        fillSheet(ai->Player_1_ScoreTable.get());
        fillSheet(ai->AI_ScoreTable.get());
        ai->Player_1_TotalScore = 176;
        ai->AI_TotalScore = 154;
    }
}

// The online lane between two named players, player 1's turn being announced. (A device without
// a network runs the lane's remote calls to everyone locally.)
void onlineLane(Engine& e) {
    returningPlayer(e);
    e.loadScene(scenes::kOnlineLaneScene);
    run(e, kLaneSettleSeconds);
    openSheet(e);
    if (GameManagerMultiplayer* gm = GameManagerMultiplayer::instance(e).get()) {
        fillSheet(gm->Player_1_ScoreTable.get());
        fillSheet(gm->Player_2_ScoreTable.get());
        gm->Player_1Name = "Ada";
        gm->Player_2Name = "Sam";
        gm->ShowPlayerName(1);
    }
    e.step(kFrame);
}

// A menu of a player with a history: enough games for two pages, every mode, long names.
void menuWithHistory(Engine& e) {
    if (History* h = History::of(e))
        for (int i = 0; i < 12; ++i) {
            StoredGame g;
            g.playedAt = 1'766'570'000 + 3600 * i;
            g.mode = static_cast<GameMode>(i % kGameModes);
            g.player.name = "Ada";
            g.player.total = 90 + 17 * i;
            for (std::size_t r = 0; r < g.player.rounds.size(); ++r)
                g.player.rounds[r] = {10, 0, r == 9 ? 10 : 0, 30, r == 9 ? 3 : 1};
            if (g.mode != GameMode::SinglePlayer) {
                g.opponent.name = i % 2 ? "Sam" : "Maximilian the Magnificent";
                g.opponent.total = 140;
                g.opponent.rounds = g.player.rounds;
                g.result = g.player.total > 140 ? GameResult::Win : GameResult::Loss;
            }
            h->add(g);
        }
    menu(e);
    tapButton(e, "StatsButton");
}

// The replay's button or its layer, as they show once a throw has been recorded or is replaying.
void showReplay(Engine& e, bool playing) {
    if (ThrowReplay* r = e.findObjectOfType<ThrowReplay>())
        if (GameObject* o = (playing ? r->ReplayLayer : r->ReplayButton).get()) o->setActive(true);
    e.step(kFrame);
}

LevelManager* level(Engine& e) {
    auto all = e.findObjectsOfType<LevelManager>();
    return all.empty() ? nullptr : all.front();
}

// "Play Online" brings up the search's object; the online package then shows one of its panels.
void showConnection(Engine& e, const char* panel) {
    tapButton(e, "MultiplayerButton");
    GameObject* connection = e.findByName("Connection");
    if (!connection) return;
    if (GameObject* p = connection->findChild(panel)) p->setActive(true);
    e.step(kFrame);
}

const std::vector<Screen> kScreens = {
    {"consent", "GdprPanel",
     [](Engine& e) {
         e.loadScene(scenes::kConsentScene);
         run(e, 0.2);
     }},
    {"consent, no browser", "PrivacyPolicyFallback",
     [](Engine& e) {
         e.loadScene(scenes::kConsentScene);
         run(e, 0.2);
         tapButton(e, "PrivacyPolicyButton");
     }},
    {"name panel", "SetPlayerNickNamePanel",
     [](Engine& e) {
         e.prefs().setInt(kGdprKey, kGdprAnswered);
         e.loadScene(scenes::kMainMenuScene);
         run(e, 0.2);
     }},
    {"menu", "PlayerCard", menu},
    {"rename", "CancelNameButton",
     [](Engine& e) {
         menu(e);
         tapButton(e, "RenameButton");
     }},
    {"quit question", "QuitPanel",
     [](Engine& e) {
         menu(e);
         e.system<InputSystem>()->keyDown(InputSystem::kEscapeKey);
         e.step(kFrame);
     }},
    {"avatar chooser", "SelectAvatar_Panel",
     [](Engine& e) {
         menu(e);
         tapButton(e, "ChangeAvatarButton");
     }},
    {"ball store", "Store_Panel",
     [](Engine& e) {
         menu(e);
         tapButton(e, "StoreButton");
     }},
    {"settings", "SettingsPanel",
     [](Engine& e) {
         menu(e);
         tapButton(e, "SettingsButton");
     }},
    // A device without system services cannot open a browser: the panel gives the address.
    {"settings, no browser", "PrivacyPolicyFallback",
     [](Engine& e) {
         menu(e);
         tapButton(e, "SettingsButton");
         tapButton(e, "PrivacyPolicyButton");
     }},
    {"stats", "StatsPanel", menuWithHistory},
    {"empty stats", "EmptyPlotText",
     [](Engine& e) {
         menu(e);
         tapButton(e, "StatsButton");
     }},
    {"history", "HistoryPanel",
     [](Engine& e) {
         menuWithHistory(e);
         tapButton(e, "HistoryButton");
         tapButton(e, "HistoryNext");
     }},
    {"stored game", "StoredGamePanel",
     [](Engine& e) {
         menuWithHistory(e);
         tapButton(e, "HistoryButton");
         tapButton(e, "HistoryRow2");
     }},
    {"connecting", "ConnectingPanel",
     [](Engine& e) {
         menu(e);
         showConnection(e, "ConnectingPanel");
     }},
    {"searching", "SearchingGorPlayerPanel",
     [](Engine& e) {
         menu(e);
         showConnection(e, "SearchingGorPlayerPanel");
         setText(e, "PlayersNamesText", "Ada\nSam");
     }},
    {"interstitial", "InterstitialAd",
     [](Engine& e) {
         menu(e);
         auto& plugin = ads::AdsPlugin::of(e);
         plugin.initialize("ca-app-pub-3940256099942544~3347511713");
         auto ad = plugin.createInterstitial("ca-app-pub-3940256099942544/1033173712");
         ad->loadAd(plugin.requestBuilder().build());
         for (int i = 0; i < 600 && !ad->isLoaded(); ++i)
             e.step(kFrame);
         ad->show();
         e.step(kFrame);
     }},
    {"single lane", "PlayerScoreTable", singleLane},
    {"first-time hint", "HintFinger",
     [](Engine& e) {
         singleLane(e);
         e.prefs().deleteKey(kHasBowledKey);
         e.loadScene(scenes::kSinglePlayerLaneScene);
         run(e, kLaneSettleSeconds);
         openSheet(e);
     }},
    {"pause", "PausePanel",
     [](Engine& e) {
         singleLane(e);
         tapButton(e, "PauseButton");
     }},
    {"restart question", "RestartConfirmPanel",
     [](Engine& e) {
         singleLane(e);  // its sheet shows a game under way
         tapButton(e, "PauseButton");
         tapButton(e, "PauseRestart");
     }},
    {"game over", "GameOverPanel",
     [](Engine& e) {
         singleLane(e);
         if (LevelManager* l = level(e)) l->ShowGameOverPanel(176);
         e.step(kFrame);
     }},
    {"computer lane", "AI_ScoreTable", computerLane},
    {"replay offered", "ReplayButton",
     [](Engine& e) {
         computerLane(e);
         showReplay(e, false);
     }},
    {"replay playing", "ReplayLayer",
     [](Engine& e) {
         singleLane(e);
         showReplay(e, true);
     }},
    {"you win", "YouWinPanel",
     [](Engine& e) {
         computerLane(e);
         if (LevelManager* l = level(e)) l->YouWinPanel_AI();
         e.step(kFrame);
     }},
    {"you lose", "YouLosePanel",
     [](Engine& e) {
         computerLane(e);
         if (LevelManager* l = level(e)) l->YouLosePanel_AI();
         e.step(kFrame);
     }},
    {"draw", "DrawPanel",
     [](Engine& e) {
         computerLane(e);
         if (LevelManager* l = level(e)) l->Draw_AI();
         e.step(kFrame);
     }},
    {"player left", "PlayerLeftPanel",
     [](Engine& e) {
         computerLane(e);
         net::Player sam;
         sam.nickName = "Sam";
         if (LevelManager* l = level(e)) l->onPlayerLeft(sam);
         e.step(kFrame);
     }},
    {"online lane", "PlayersTurnText", onlineLane},
    {"online lane, slow connection", "PingTooHighImage",
     [](Engine& e) {
         onlineLane(e);
         // Without a network the round trip stays as set.
         if (GameManagerMultiplayer* gm = GameManagerMultiplayer::instance(e).get()) gm->Ping = 400;
         e.step(kFrame);
     }},
    {"online lane, other player away", "RejoinNoticePanel",
     [](Engine& e) {
         onlineLane(e);
         net::Player sam;
         sam.nickName = "Sam";
         for (RejoinNotice* n : e.findObjectsOfType<RejoinNotice>())
             n->onPlayerAway(sam, true);
         e.step(kFrame);
     }},
    {"online result", "YouWinPanel",
     [](Engine& e) {
         onlineLane(e);
         if (LevelManager* l = level(e)) l->You_Win_MP();
         e.step(kFrame);
     }},
};

const std::vector<Vec2> kSizes = {{1280, 720},  {720, 1280}, {1000, 1000}, {1080, 2400},
                                  {2560, 1080}, {1024, 768}, {800, 600},   {768, 1024}};

}  // namespace

const std::vector<Screen>& allScreens() {
    return kScreens;
}

const std::vector<Vec2>& screenSizes() {
    return kSizes;
}

}  // namespace rv::test
