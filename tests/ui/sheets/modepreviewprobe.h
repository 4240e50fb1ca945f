#pragma once

#include "sheets/modechangepreview.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// The mode-change preview sheet a test's action opened, once it is shown; nullptr after the
// time-out.
inline ModeChangePreviewDialog *openModePreview(int timeoutMs = 5000)
{
    ModeChangePreviewDialog *found = nullptr;
    QTest::qWaitFor([&found] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ModeChangePreviewDialog *>(widget);
            if (dialog && dialog->isVisible())
                found = dialog;
        }
        return found != nullptr;
    }, timeoutMs);
    return found;
}

// Answers the open preview sheet; false when none opened. With waitForFigures, the figures
// are in before the answer and summary (if given) receives them.
inline bool answerModePreview(bool confirm, bool waitForFigures = false, QString *summary = nullptr)
{
    ModeChangePreviewDialog *dialog = openModePreview();
    if (!dialog)
        return false;
    if (waitForFigures && !QTest::qWaitFor([dialog] { return !dialog->isComputing(); }, 10000))
        return false;
    if (summary)
        *summary = dialog->summary()->text();
    if (confirm)
        dialog->confirmButton()->click();
    else
        dialog->reject();
    return true;
}
