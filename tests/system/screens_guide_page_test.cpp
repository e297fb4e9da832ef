// The guide page on real UI components: the parsed guide reached through the scene's main manager and
// home screen, paragraphs built from a template under a scroll view's content, laid out by the
// offscreen UI system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/scene_object.h"
#include "engine/io/file_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/size_to_content.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "src/screens/guide_page.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/main_manager.h"
#include "tests/support/harness.h"
#include "tests/support/ui_place.h"

namespace {

using engine::SceneObject;
using GuideVTX9::GuidePageVTX9;
using GuideVTX9::GuideParagraphVTX9;
using testing::ElementsAreArray;
using testing_support::Place;
using testing_support::TempDir;
using testing_support::TestEngine;

// A home screen holding the given guide document, and a guide page (inactive) on a 540 x 960 screen.
class GuidePage : public testing::Test {
  protected:
    // Builds the scene and loads the guide but leaves the page hidden, so a test can pick the
    // moment it opens. It must run before the other helpers, because they follow pointers that are
    // null until it has set them.
    void Start(const std::string& guideJson) {
        // The downloads folder text is built on this path, so it points into the temporary
        // directory before any guide text is read.
        t->GetFiles().SetPersistentDataPath(data.Path().string());
        ui = std::make_unique<engine::UiSystem>(t.Get(), engine::UiSystemOptions{});
        SceneObject& canvas = t.Scene().CreateRoot("Canvas");
        canvas.AddComponent<engine::Canvas>();

        SceneObject& scripts = t.Scene().CreateRoot("Scripts");
        // The two managers are added while their object is inactive, so their references to each
        // other and to the panels are already in place when it is activated below.
        scripts.SetActive(false);
        auto& manager = scripts.AddComponent<MainManagerVTX9>();
        home = &scripts.AddComponent<HomeScreenManagerVTX9>();
        manager.homeScreenManagerVTX9 = home;
        home->mainScreenVTX9 = &canvas.CreateChild("MainScreen");
        home->bottomMenuPanelVTX9 = &canvas.CreateChild("BottomMenu");
        scripts.SetActive(true);
        // The case's text goes in unchanged as the second document, so an empty string here is how
        // a case says there is no guide document.
        home->InitWithJsonsVTX9(R"({"fgly23hy": {}})", guideJson);

        pageObject = &canvas.CreateChild("GuidePage");
        pageObject->SetActive(false);
        Place(*pageObject, {0, 0, 540, 960});
        auto& title = pageObject->CreateChild("Title").AddComponent<engine::Text>();
        Place(title.Owner(), {20, 880, 500, 60});
        SceneObject& notice = pageObject->CreateChild("Notice");
        Place(notice, {20, 800, 500, 40});
        notice.AddComponent<engine::Text>().SetText("No guide yet.");

        SceneObject& viewport = pageObject->CreateChild("Scroll");
        Place(viewport, {20, 20, 500, 400});
        scroll = &viewport.AddComponent<engine::ScrollView>();
        SceneObject& contentObject = viewport.CreateChild("Content");
        auto& content = contentObject.AddComponent<engine::UiRect>();
        // The content spans the viewport's width and hangs from its top edge. With the pivot at
        // the top as well, a growing height moves only the bottom edge and the first paragraph
        // stays at the top.
        content.SetAnchors({0, 1}, {1, 1});
        content.SetPivot({0.5f, 1});
        content.SetRelativeSize({0, 0});
        content.SetRelativePosition({0, 0});
        // Five paragraphs at the template's height of 150 with four gaps of 10 make 790, well over
        // the viewport's 400, which gives the scrolling test something to scroll.
        contentObject.AddComponent<engine::VerticalLayoutGroup>().SetSpacing(10);
        contentObject.AddComponent<engine::SizeToContent>().SetVerticalFit(
            engine::SizeToContent::FitMode::PreferredSize);
        scroll->SetContent(&content);

        // The page component joins an object that is still inactive, so its fields are filled in
        // before Open activates it.
        page = &pageObject->AddComponent<GuidePageVTX9>();
        page->scrollRectVTX9 = scroll;
        page->textsParentVTX9 = &content;
        page->titleTextVTX9 = &title;
        page->emptyNoticeVTX9 = notice.GetComponent<engine::Text>();
        // The template is a name and a function that builds one paragraph. The function must set
        // mainTextVTX9, since Paragraphs() reads the text back through it.
        page->regularTextTemplateVTX9 = {"Paragraph", [](SceneObject& root) {
                                             root.AddComponent<engine::UiRect>().SetSize({480, 150});
                                             auto& text = root.AddComponent<engine::Text>();
                                             root.AddComponent<GuideParagraphVTX9>().mainTextVTX9 = &text;
                                         }};
        t.StepFrames(1);
    }
    // The frame after activation gives the page and the layout a chance to run before a test looks
    // at the result.
    void Open() {
        pageObject->SetActive(true);
        t.StepFrames(1);
    }
    // Reads the children of the content in order, whatever they are. A child without a paragraph
    // component gives a marker string, so a stray object fails the comparison instead of being
    // skipped or dereferenced as null.
    std::vector<std::string> Paragraphs() const {
        std::vector<std::string> out;
        SceneObject& content = page->textsParentVTX9->Owner();
        for (size_t i = 0; i < content.ChildCount(); ++i) {
            auto* paragraph = content.Child(i).GetComponent<GuideParagraphVTX9>();
            out.push_back(paragraph ? paragraph->mainTextVTX9->GetText() : "<no paragraph>");
        }
        return out;
    }
    std::string Title() const { return page->titleTextVTX9->GetText(); }
    bool NoticeShown() const { return page->emptyNoticeVTX9->Owner().ActiveSelf(); }
    std::string Downloads() const { return data.Path().string() + "/Downloads/"; }

    // Members are destroyed in reverse order: the UI system goes before the engine it was built
    // from, and the temporary directory outlives both.
    TempDir data;
    TestEngine t;
    std::unique_ptr<engine::UiSystem> ui;
    HomeScreenManagerVTX9* home = nullptr;
    SceneObject* pageObject = nullptr;
    engine::ScrollView* scroll = nullptr;
    GuidePageVTX9* page = nullptr;
};

// One guide document and what the page must show for it. An empty paragraph list means the scroll
// content must have no children at all.
struct GuideCase {
    const char* name;
    const char* guideJson;
    std::string title;
    // "<downloads>" stands for the downloads folder.
    std::vector<std::string> paragraphs;
    bool notice;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const GuideCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture itself takes no parameter, so the TEST_F tests below can use it directly; this class
// adds the parameter for the table.
class GuidePageCases : public GuidePage, public testing::WithParamInterface<GuideCase> {};

TEST_P(GuidePageCases, ShowsTheTitleAndOneParagraphPerFurtherText) {
    const GuideCase& c = GetParam();
    Start(c.guideJson);
    Open();
    std::vector<std::string> expected;
    for (const std::string& p : c.paragraphs) {
        // The placeholder is replaced here because the table is built before the fixture exists,
        // when the temporary directory's path is not yet known.
        expected.push_back(p == "<downloads>" ? Downloads() : p);
    }
    EXPECT_EQ(Title(), c.title);
    // The match is exact in count and order, so a title repeated as a paragraph or a leftover
    // child would fail.
    EXPECT_THAT(Paragraphs(), ElementsAreArray(expected));
    EXPECT_EQ(NoticeShown(), c.notice);
}

// The first text is the title and the rest are paragraphs. The notice depends on whether the list
// has entries, not on the title: a list holding only null gives an empty title without the notice,
// while an empty list shows it.
INSTANTIATE_TEST_SUITE_P(
    Guides, GuidePageCases,
    testing::Values(
        GuideCase{
            "one_text_is_the_title_alone", R"({"texts_list": ["Installing"]})", "Installing", {}, false},
        GuideCase{"empty_and_null_paragraphs_show_the_downloads_folder",
                  R"({"texts_list": ["Installing", "Open the file.", "", null, "Start the game."]})",
                  "Installing",
                  {"Open the file.", "<downloads>", "<downloads>", "Start the game."},
                  false},
        GuideCase{"an_empty_title_stays_empty",
                  R"({"texts_list": ["", "Open the file."]})",
                  "",
                  {"Open the file."},
                  false},
        GuideCase{"a_null_title_is_empty", R"({"texts_list": [null]})", "", {}, false},
        GuideCase{"no_guide_document", "", "", {}, true}, GuideCase{"no_texts_list", "{}", "", {}, true},
        GuideCase{"an_empty_texts_list", R"({"texts_list": []})", "", {}, true}),
    [](const testing::TestParamInfo<GuideCase>& info) { return std::string(info.param.name); });

TEST_F(GuidePage, OpenedAgainItShowsEachParagraphOnceFromTheTop) {
    Start(R"({"texts_list": ["Installing", "One.", "Two.", "Three.", "Four.", "Five."]})");
    Open();
    ASSERT_EQ(Paragraphs().size(), 5u);
    // Position 0 is the bottom end and 1 the top. Scrolling away first makes the final check
    // meaningful, as a page that never moved would also report 1.
    scroll->SetVerticalNormalizedPosition(0);
    t.StepFrames(1);
    ASSERT_LT(scroll->VerticalNormalizedPosition(), 0.01f) << "the paragraphs are taller than the viewport";

    pageObject->SetActive(false);
    t.StepFrames(1);
    Open();
    // Still five paragraphs and not ten: opening the page again must not add to those built the
    // first time.
    EXPECT_THAT(Paragraphs(), ElementsAreArray({"One.", "Two.", "Three.", "Four.", "Five."}));
    EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), 1);
}

TEST_F(GuidePage, TheDownloadsFolderEndsWithItsSlash) {
    Start(R"({"texts_list": ["Installing", ""]})");
    Open();
    // The count is asserted first because indexing an empty vector below would be undefined.
    ASSERT_EQ(Paragraphs().size(), 1u);
    EXPECT_THAT(Paragraphs()[0], testing::EndsWith("/Downloads/"));
    // Compares with the path the engine reports, while the table cases use the temporary
    // directory's own path.
    EXPECT_EQ(Paragraphs()[0], t->GetFiles().PersistentDataPath() + "/Downloads/");
}

}  // namespace
