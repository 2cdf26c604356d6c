// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

class QLabel;
class QLineEdit;

namespace app {

// The password box's length limit said aloud. A character typed into a full box is refused with a note
// that names the limit; a paste (or drop) that would not fit is not taken at all, rather than cut to the
// limit, so a page is always made with exactly the password the user sees as given. The note stays until
// the next edit, a few seconds, or hide().
class PasswordLimit : public QObject
{
    Q_OBJECT
public:
    // box keeps its maxLength as the limit; note is where the word appears, hidden until needed.
    PasswordLimit(QLineEdit* box, QLabel* note);

    void hide();

    static QString fullText(int limit);
    static QString refusedText(int limit);

private:
    class Refusal;
    friend class Refusal;

    bool refuseCutEdit();
    void rejected();
    void changed();
    void show(const QString& text);

    QLineEdit* m_box;
    QLabel* m_note;
    QTimer m_hideTimer;
    bool m_cut = false; // the edit under way was cut at the limit: the check that follows refuses it whole
    bool m_refused = false; // an edit was just refused: the box's report of it is no new edit
};

} // namespace app
