// Scripted input: the script format, and its steps replayed through the UI system's input path on the
// offscreen renderer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/gfx/keys.h"
#include "engine/ui/back_input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "src/player/script.h"
#include "tests/support/harness.h"
#include "tests/support/ui_place.h"

namespace {

using engine::SceneObject;
using player::ScriptStep;
using testing::ElementsAre;
using testing_support::Place;

TEST(ScriptFormat, ReadsEveryStepWithCommentsBlankLinesAndEscapedQuotes) {
    auto steps = player::ParseScript(
        "# opens the first card\n"
        "\n"
        "wait 1.5\n"
        "tap \"Say \\\"hi\\\" \\\\ there\"  # a comment after a step\n"
        "tap 10 20.5\r\n"
        "drag 1 2 3% 100% 0.2\n"
        "expect \"Downloaded\"\n"
        "expect-not \"Download\"\n"
        "shot out/home.png");
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].kind, ScriptStep::Kind::Wait);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_DOUBLE_EQ(steps[0].seconds, 1.5);
    EXPECT_EQ(steps[1].kind, ScriptStep::Kind::TapText);
    EXPECT_EQ(steps[1].text, "Say \"hi\" \\ there");
    EXPECT_EQ(steps[2].kind, ScriptStep::Kind::TapPoint);
    EXPECT_FLOAT_EQ(steps[2].y1.value, 20.5f);
    EXPECT_FALSE(steps[2].y1.percent);
    EXPECT_EQ(steps[3].kind, ScriptStep::Kind::Drag);
    EXPECT_FLOAT_EQ(steps[3].x1.value, 1);
    EXPECT_FALSE(steps[3].x1.percent);
    EXPECT_FLOAT_EQ(steps[3].x2.value, 3);
    EXPECT_TRUE(steps[3].x2.percent);
    EXPECT_FLOAT_EQ(steps[3].y2.value, 100);
    EXPECT_TRUE(steps[3].y2.percent);
    EXPECT_DOUBLE_EQ(steps[3].seconds, 0.2);
    EXPECT_EQ(steps[4].kind, ScriptStep::Kind::Expect);
    EXPECT_EQ(steps[5].kind, ScriptStep::Kind::ExpectNot);
    EXPECT_EQ(steps[5].text, "Download");
    EXPECT_EQ(steps[6].kind, ScriptStep::Kind::Shot);
    EXPECT_EQ(steps[6].text, "out/home.png");
    EXPECT_EQ(steps[6].line, 9);
}

TEST(ScriptFormat, ReadsEscapesForControlCharactersAndKeepsOtherBackslashes) {
    auto steps = player::ParseScript(
        "expect \"One\\nTwo\\tThree\\r\\x00\\x1b\\xC3\\xA9\"\n"
        "expect \"C:\\mods \\x4 \\q\"\n"
        "key Back\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].text, std::string("One\nTwo\tThree\r\0\x1b\xC3\xA9", 18));
    EXPECT_EQ(steps[1].text, "C:\\mods \\x4 \\q");
    EXPECT_EQ(steps[2].kind, ScriptStep::Kind::Key);
    EXPECT_EQ(steps[2].text, "Back");
}

// One script that must be refused. The name becomes part of the gtest name, so it must be unique
// and made of letters, digits and underscores.
struct BadScript {
    const char* name;
    const char* text;
    // The whole message, compared character by character, so a change to the parser's wording has
    // to be made here as well.
    const char* error;
};

// gtest finds this function by argument lookup, which needs it in the namespace of BadScript.
// Without it, a failure would print the raw bytes of the struct.
void PrintTo(const BadScript& c, std::ostream* os) {
    *os << c.name;
}

const BadScript kBadScripts[] = {
    {"UnknownStep", "wait 1\njump 3\n",
     "script line 2: unknown step \"jump\"; the steps are wait, tap, drag, key, expect, expect-not and shot"},
    {"NegativeWait", "wait -1", "script line 1: SECONDS must be a number of 0 or more, not \"-1\""},
    {"WordForANumber", "wait soon", "script line 1: SECONDS must be a number of 0 or more, not \"soon\""},
    {"TapWithoutQuotes", "tap Download", "script line 1: tap takes a text in double quotes, not Download"},
    {"TapOfThreeNumbers", "tap 1 2 3",
     "script line 1: tap takes \"TEXT\" (or X Y); write it as: tap \"TEXT\" (or X Y)"},
    {"PercentageOverAHundred", "tap 50% 100.5%",
     "script line 1: Y must be a percentage from 0% to 100%, not \"100.5%\""},
    {"PercentageOfAWord", "drag 1 2 half% 4 1",
     "script line 1: X2 must be a percentage from 0% to 100%, not \"half%\""},
    {"PercentSignAlone", "tap % 1", "script line 1: X must be a number of 0 or more, not \"%\""},
    {"DragShort", "drag 1 2 3 4",
     "script line 1: drag takes X1 Y1 X2 Y2 SECONDS; write it as: drag X1 Y1 X2 Y2 SECONDS"},
    {"UnclosedQuote", "\n\nexpect \"Down", "script line 3: the text in double quotes has no closing quote"},
    {"ExpectNothing", "expect", "script line 1: expect takes \"TEXT\"; write it as: expect \"TEXT\""},
    {"ShotOfNothing", "shot \"\"", "script line 1: shot takes a file name"},
    {"UnknownKey", "wait 0\nkey Enter",
     "script line 2: unknown key \"Enter\"; the keys are Escape, Backspace and Back"},
    {"KeyOfAnotherCase", "key escape",
     "script line 1: unknown key \"escape\"; the keys are Escape, Backspace and Back"},
    {"KeyWithoutAName", "key", "script line 1: key takes NAME; write it as: key NAME"},
    {"ControlCharactersShownEscaped", "tap \x01\x7f\t",
     "script line 1: tap takes a text in double quotes, not \\x01\\x7F"},
};

class ScriptRefusal : public testing::TestWithParam<BadScript> {};

TEST_P(ScriptRefusal, NamesTheLineAndWhatIsWrong) {
    // Caught by hand and not with EXPECT_THROW, because the message has to be compared as well as
    // the type.
    try {
        player::ParseScript(GetParam().text);
        // Reached when the parser throws nothing; without it an accepted script would pass the
        // test.
        FAIL() << "accepted";
    } catch (const player::ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptRefusal, testing::ValuesIn(kBadScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// A 200 x 300 offscreen screen (window points = pixels); buttons carry a label and count their clicks.
class ScriptRun : public testing::Test {
  protected:
    // The screen is set to the size the tests reckon with, so their rectangles and script points
    // can be read as pixels. The rectangles count y from the bottom, while the points in a script
    // count it from the top.
    ScriptRun() {
        engine::UiSystemOptions options;
        options.width = 200;
        options.height = 300;
        ui_ = std::make_unique<engine::UiSystem>(t_.Get(), options);
        canvas_ = &t_.Scene().CreateRoot("Canvas");
        canvas_->AddComponent<engine::Canvas>();
    }

    // Returns the text component so that a caller can go on with it, as AddButton does to switch
    // off pointer input and one test does to hide the label's object.
    engine::Text& AddLabel(SceneObject& parent, const std::string& name, const std::string& text,
                           engine::Rect r) {
        SceneObject& o = parent.CreateChild(name);
        Place(o, r);
        auto& label = o.AddComponent<engine::Text>();
        label.SetText(text);
        return label;
    }
    void AddButton(SceneObject& parent, const std::string& name, const std::string& label, engine::Rect r) {
        SceneObject& o = parent.CreateChild(name);
        Place(o, r);
        o.AddComponent<engine::Image>();
        // The name is captured by value, since the parameter is a reference that may be gone when
        // the click comes. The listener adds to clicks_ in click order, which the tests compare.
        o.AddComponent<engine::Button>().Clicked().AddListener([this, name] { clicks_.push_back(name); });
        // The label covers the whole button and lies above it. It must not take pointer input, or
        // it would stand between the tap and the button.
        AddLabel(o, "Label", label, {0, 0, r.width, r.height}).SetTakesPointerInput(false);
    }

    // Runs the script to its end; returns its failure, empty when every step passed.
    std::string Run(const std::string& text) {
        // ParseScript throws on a malformed script, so the texts given to Run have to be well
        // formed; what Run returns is the failure of a step while it runs.
        player::ScriptRunner runner(t_.Get(), *ui_, player::ParseScript(text));
        EXPECT_TRUE(t_.RunUntil([&] {
            // The runner has no loop of its own: it moves on when AfterFrame is called, so this
            // condition both drives the script and tests whether it has ended.
            runner.AfterFrame();
            return runner.Finished();
        }));
        return runner.Failure();
    }

    testing_support::TestEngine t_;
    // Built from the engine, so it is declared after it: members are destroyed in reverse order,
    // and the UI system goes before the engine it uses.
    std::unique_ptr<engine::UiSystem> ui_;
    SceneObject* canvas_;
    std::vector<std::string> clicks_;
};

TEST_F(ScriptRun, TapsTheTopmostLabelThatReadsTheTextAndItsControlTakesTheTap) {
    // The two "Go" buttons overlap, and the one added later lies on top. The tap goes to the
    // centre of the label that is found, (120, 120) for "over", and the click list shows which of
    // the two was chosen.
    AddButton(*canvas_, "under", "Go", {0, 0, 120, 120});
    AddButton(*canvas_, "over", "Go", {60, 60, 120, 120});
    AddButton(*canvas_, "other", "Stop", {0, 200, 200, 100});
    EXPECT_EQ(Run("tap \"Go\"\ntap \"Stop\"\n"), "");
    EXPECT_THAT(clicks_, ElementsAre("over", "other"));
}

TEST_F(ScriptRun, TapsAPointCountedFromTheTopLeft) {
    // On the 300 high screen, 250 from the top is 50 from the bottom, inside this button. The
    // second tap, 50 from the top, is at 250 from the bottom, inside the other. With y counted the
    // other way, both taps would miss.
    AddButton(*canvas_, "bottom left", "A", {0, 0, 100, 100});
    AddButton(*canvas_, "top right", "B", {100, 200, 100, 100});
    EXPECT_EQ(Run("tap 50 250\ntap 150 50\n"), "");
    EXPECT_THAT(clicks_, ElementsAre("bottom left", "top right"));
}

TEST_F(ScriptRun, PercentagesArePointsOfTheWindowsWidthAndHeight) {
    AddButton(*canvas_, "bottom left", "A", {0, 0, 100, 100});
    AddButton(*canvas_, "top right", "B", {100, 200, 100, 100});
    // 200 x 300: 25% 90% is 50 270 from the top left, 75% 10% is 150 30, 60% 50% is 120 150.
    EXPECT_EQ(Run("tap 25% 90%\ntap 75% 10%\ntap 60% 50%\n"), "");
    EXPECT_THAT(clicks_, ElementsAre("bottom left", "top right"));
}

TEST_F(ScriptRun, SeesOnlyActiveLabelsWhoseCentreIsOnScreenAndInsideEveryViewportAboveThem) {
    // A viewport over the top two thirds of the screen.
    SceneObject& list = canvas_->CreateChild("list");
    // Covers y from 100 to 300, counted from the bottom, so the lowest 100 pixels are on the
    // screen but outside the viewport.
    Place(list, {0, 100, 200, 200});
    auto& view = list.AddComponent<engine::ScrollView>();
    SceneObject& contentObject = list.CreateChild("content");
    auto& content = contentObject.AddComponent<engine::UiRect>();
    // Anchored across the full width at the viewport's top edge with the pivot at its own top, the
    // 900 high content hangs down from y 300 to y -600.
    content.SetAnchors({0, 1}, {1, 1});
    content.SetPivot({0.5f, 1});
    content.SetRelativeSize({0, 900});
    view.SetContent(&content);
    // Content y 850 is screen y 250, so this label starts in view. "Bottom" starts at -600 to
    // -550. "Edge" runs from 50 to 110 with its centre at 80, below the viewport's lower edge at
    // 100.
    AddLabel(contentObject, "top", "Top", {0, 850, 200, 50});
    AddLabel(contentObject, "bottom", "Bottom", {0, 0, 200, 50});
    // On screen, with its top inside the viewport but its centre below it.
    AddLabel(contentObject, "edge", "Edge", {0, 650, 200, 60});
    // Its centre is at x -200, left of the screen, and it has no viewport above it, so the screen
    // edge is what rules it out.
    AddLabel(*canvas_, "off", "Off screen", {-300, 100, 200, 50});
    // Placed where it would be visible if it were active, so being inactive is the one reason it
    // is not seen.
    AddLabel(*canvas_, "hidden", "Hidden", {0, 100, 200, 50}).Owner().SetActive(false);

    // Each drag moves the pointer up by 160 pixels, so five make 800, more than the 700 by which
    // the content exceeds the viewport. At the end of the scroll "Bottom" lies at y 100 to 150 and
    // "Top" far above the screen. The drags start at 180 from the top, which is inside the
    // viewport.
    EXPECT_EQ(Run("expect \"Top\"\n"
                  "expect-not \"Bottom\"\n"
                  "expect-not \"Edge\"\n"
                  "expect-not \"Off screen\"\n"
                  "expect-not \"Hidden\"\n"
                  "drag 100 180 100 20 0.3\n"
                  "drag 100 180 100 20 0.3\n"
                  "drag 100 180 100 20 0.3\n"
                  "drag 100 180 100 20 0.3\n"
                  "drag 100 180 100 20 0.3\n"
                  "expect \"Bottom\"\n"
                  "expect-not \"Top\"\n"),
              "");
}

TEST_F(ScriptRun, AFailedStepSaysItsLineWhatItLookedForAndWhatItSaw) {
    // The text holds quotes, so the messages below show that texts are printed escaped, as a
    // script would write them.
    AddLabel(*canvas_, "title", "Mod \"Catalog\"", {0, 200, 200, 50});
    // Visible but without text: the "saw" part of the messages leaves it out.
    AddLabel(*canvas_, "empty", "", {0, 100, 200, 50});
    // Unscaled time, so that the search limit is measured apart from the time scale.
    const double start = t_->UnscaledTimeSinceStart();
    EXPECT_EQ(Run("# nothing reads this\n\nexpect \"Home\"\nwait 100\n"),
              "script line 3: expect \"Home\": no visible label read \"Home\" within 10 s; saw \"Mod "
              "\\\"Catalog\\\"\"");
    // The failed expect uses up its full search time and then ends the script. Had the wait 100
    // after it run as well, the difference would be about 110 s.
    EXPECT_NEAR(t_->UnscaledTimeSinceStart() - start, player::ScriptRunner::kFindSeconds, 0.1)
        << "the steps after it do not run";
    // A new runner with its own line count. The step fails because the label it forbids is on the
    // screen, and the message names both the step and the label found.
    EXPECT_EQ(Run("expect-not \"Mod \\\"Catalog\\\"\""),
              "script line 1: expect-not \"Mod \\\"Catalog\\\"\": a visible label reads \"Mod "
              "\\\"Catalog\\\"\"; saw \"Mod \\\"Catalog\\\"\"");
}

TEST_F(ScriptRun, AFailureLineShowsControlCharactersEscapedAndHoldsNoRawControlByte) {
    AddLabel(*canvas_, "odd", std::string("A\tB\x01\x7f\0", 6), {0, 200, 200, 50});
    AddLabel(*canvas_, "two lines", "Two\nlines", {0, 100, 200, 50});
    // The label's bytes raw in the script's quotes, and written as escapes.
    const std::string raw = std::string("expect-not \"A\tB\x01\x7f\0\"\n", 20);
    const std::string escaped = "expect-not \"A\\tB\\x01\\x7f\\x00\"\n";
    const std::string shown = "\"A\\tB\\x01\\x7F\\x00\"";
    for (const std::string& script : {raw, escaped}) {
        const std::string failure = Run(script);
        EXPECT_EQ(failure, "script line 1: expect-not " + shown + ": a visible label reads " + shown +
                               "; saw " + shown + ", \"Two\\nlines\"");
        for (char c : failure) {
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                << "a raw control byte " << static_cast<int>(c) << " in: " << failure;
        }
    }
}

// Counts the back intents the scene is handed.
class BackCounter : public engine::Component, public engine::BackHandler {
  public:
    bool OnBack() override {
        ++backs;
        return true;
    }
    int backs = 0;
};

TEST_F(ScriptRun, KeyPressesANamedKeyThroughTheWindowsKeyPath) {
    std::vector<int> keys;
    ui_->KeyPressed().AddListener([&](int key) { keys.push_back(key); });
    auto& counter = canvas_->AddComponent<BackCounter>();
    EXPECT_EQ(Run("key Escape\nkey Backspace\nkey Back\n"), "");
    EXPECT_THAT(keys, ElementsAre(*engine::KeyCodeNamed("Escape"), *engine::KeyCodeNamed("Backspace"),
                                  *engine::KeyCodeNamed("Back")));
    EXPECT_EQ(counter.backs, 3);
}

}  // namespace
