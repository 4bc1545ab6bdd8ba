// The tests' modal answers end with the test that set them up: an answer left
// waiting must not answer the next test's box, nor call into locals gone.
#include "support/modal_answer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

namespace {

QList<QTimer *> waitingAnswers()
{
    return qApp->findChildren<QTimer *>(QString::fromLatin1(testsupport::kModalAnswerTimer),
                                        Qt::FindDirectChildrenOnly);
}

} // namespace

// Two steps, in this order: the first leaves an answer unused, the second
// finds none waiting.
TEST(ModalAnswers, AnAnswerLeftUnusedWaitsOnlyWhileItsTestRuns)
{
    int answered = 0;
    testsupport::answerNextModal([&answered](QWidget *) { ++answered; });
    EXPECT_EQ(waitingAnswers().size(), 1);
}

TEST(ModalAnswers, TheNextTestFindsNoAnswerOfTheLastOneWaiting)
{
    EXPECT_TRUE(waitingAnswers().isEmpty());
}
