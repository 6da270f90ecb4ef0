#pragma once
// The recordings' save dialog as a test answers it: no dialog is shown, the answer the test set
// is returned and the questions are counted.
#include "workbench/RecordingSaveDialog.h"

namespace tavrin::test {

class AnsweringSaveDialog : public RecordingSaveDialog {
public:
    Answer ask(const QString&, const QString&) override
    {
        ++questions;
        return answer;
    }

    Answer answer{Outcome::Cancelled, {}};
    int questions = 0;
};

} // namespace tavrin::test
