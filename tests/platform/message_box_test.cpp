/*
 * Tests the message box helpers by answering each box they show. In each case, clickInNextBox arms
 * an answer for the next box: it names the button to press and records the box's caption, buttons
 * and default button. The case then calls the helper and compares both its result and that record.
 * With "none" no button is pressed, and a closed box answers Cancel or, for yes/no, No.
 * BoxRecorder instead takes boxes without showing them.
 */
#include "platform/message_box.h"

#include "support/modal_answer.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(MessageBox, ShownBoxesCarryCaptionButtonsAndAnswer)
{
    struct Case {
        const char *name;
        // showWarning and showError return nothing, so their lambdas return Ok to keep every case
        // comparable.
        std::function<BoxButton()> show;
        const char *press;
        const char *caption;
        QStringList buttons;
        const char *defaultButton;
        BoxButton expected;
    };
    const Case cases[] = {
        {"warning", [] { showWarning("Не найден файл"); return BoxButton::Ok; }, "buttonOk", "Внимание", {"buttonOk"}, "buttonOk", BoxButton::Ok},
        {"error", [] { showError("x"); return BoxButton::Ok; }, "buttonOk", "Ошибка", {"buttonOk"}, "buttonOk", BoxButton::Ok},
        {"yes", [] { return askYesNo("Удалить?") ? BoxButton::Yes : BoxButton::No; }, "buttonYes", "Подтверждение", {"buttonYes", "buttonNo"}, "buttonYes", BoxButton::Yes},
        {"no default", [] { return askYesNo("Удалить?", true) ? BoxButton::Yes : BoxButton::No; }, "buttonNo", "Подтверждение", {"buttonYes", "buttonNo"}, "buttonNo", BoxButton::No},
        {"cancel", [] { return askYesNoCancel("Сохранить?"); }, "buttonCancel", "Подтверждение", {"buttonYes", "buttonNo", "buttonCancel"}, "buttonYes", BoxButton::Cancel},
        {"closed", [] { return askYesNoCancel("Сохранить?"); }, "none", "Подтверждение", {"buttonYes", "buttonNo", "buttonCancel"}, "buttonYes", BoxButton::Cancel},
        {"retry", [] { return messageBox("t", "c", BoxButtons::AbortRetryIgnore, BoxIcon::Error, BoxButton::Retry); }, "buttonIgnore", "c", {"buttonAbort", "buttonRetry", "buttonIgnore"}, "buttonRetry", BoxButton::Ignore},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Armed before show(), because the modal box blocks until something answers it.
        auto seen = testsupport::clickInNextBox(QString::fromLatin1(c.press));
        EXPECT_EQ(c.show(), c.expected);
        // ASSERT stops here, since an unseen box has no caption or buttons to compare.
        ASSERT_TRUE(seen->seen);
        EXPECT_EQ(seen->caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(seen->buttons, c.buttons);
        EXPECT_EQ(seen->defaultButton, QString::fromLatin1(c.defaultButton));
    }
}

TEST(MessageBox, ClosedYesNoBoxAnswersNo)
{
    auto seen = testsupport::clickInNextBox("none");
    EXPECT_FALSE(askYesNo("Выйти?"));
    EXPECT_TRUE(seen->seen);
}

TEST(MessageBox, HookRecordsWithoutShowing)
{
    // No is the answer once the queue is empty, so "first" gets the queued Yes and "second" gets
    // No.
    testsupport::BoxRecorder rec(BoxButton::No);
    rec.queueAnswer(BoxButton::Yes);
    EXPECT_TRUE(askYesNo("first"));
    EXPECT_FALSE(askYesNo("second"));
    setApplicationTitle("Торговая система");
    showMessage("plain");
    // Resets the title so later boxes keep their default captions.
    setApplicationTitle({});
    ASSERT_EQ(rec.boxes.size(), 3u);
    EXPECT_EQ(rec.texts(), QStringList({"first", "second", "plain"}));
    EXPECT_EQ(rec.boxes[0].caption, "Подтверждение");
    EXPECT_EQ(rec.boxes[0].buttons, BoxButtons::YesNo);
    // A plain message takes the application title as its caption.
    EXPECT_EQ(rec.boxes[2].caption, "Торговая система");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
