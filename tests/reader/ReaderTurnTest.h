#pragma once
// A reader screen tested on the turn tests' window: a navigation controller
// at its root for the screen to be pushed on, the screen let go of at the
// end. And what a test of turning through a book looks at: the pages as
// they were shown, and text whose lines all differ.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platform/ui/NavigationController.h"
#include "reader/PageViewController.h"
#include "reading/turn/TurnTestSupport.h"

namespace pw::test {

// A page as it was shown: its chapter (a TXT book: none) and its span in the
// chapter's text or, for a TXT book, in the file's bytes.
struct ShownPage {
    int64_t chapter = 0;
    int64_t start = 0;
    int64_t end = 0;
    friend bool operator==(const ShownPage&, const ShownPage&) = default;
    friend void PrintTo(const ShownPage& p, std::ostream* out) {
        *out << "chapter " << p.chapter << " [" << p.start << ", " << p.end << "]";
    }
};

// Characters that differ from paragraph to paragraph, so that a line shown
// twice or not at all changes the text the pages join into.
inline std::u16string distinctRun(int chapter, int paragraph, int count) {
    std::u16string s;
    for (int k = 0; k < count; ++k)
        s += static_cast<char16_t>(0x4E00 + (chapter * 997 + paragraph * 61 + k) % 20000);
    return s;
}

class ReaderTurnTest : public TurnTest {
protected:
    void SetUp() override {
        TurnTest::SetUp();
        m_nav = ui::ViewController::create<ui::NavigationController>(ui::ViewController::create());
        m_window->setRootViewController(m_nav);
        settle();
    }
    void TearDown() override {
        if (m_screen)
            m_screen->goToMainView();
        m_screen.reset();
        m_nav.reset();
        TurnTest::TearDown();
    }

    std::shared_ptr<ui::NavigationController> m_nav;
    std::shared_ptr<PageViewController> m_screen;
};

} // namespace pw::test
