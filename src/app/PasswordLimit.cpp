// SPDX-License-Identifier: MIT
#include "app/PasswordLimit.h"

#include <QLabel>
#include <QLineEdit>
#include <QValidator>

#include <chrono>
#include <utility>

namespace app {

// The box asks this after every edit; an edit the box cut to its limit is refused, and the box then takes
// the whole edit back (a selection it replaced included).
class PasswordLimit::Refusal : public QValidator
{
public:
    explicit Refusal(PasswordLimit* limit) : QValidator(limit), m_limit(limit) {}
    State validate(QString&, int&) const override { return m_limit->refuseCutEdit() ? Invalid : Acceptable; }

private:
    PasswordLimit* m_limit;
};

PasswordLimit::PasswordLimit(QLineEdit* box, QLabel* note) : QObject(box), m_box(box), m_note(note)
{
    using namespace std::chrono_literals;
    m_note->hide();
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(10s);
    connect(&m_hideTimer, &QTimer::timeout, m_note, &QWidget::hide);
    m_box->setValidator(new Refusal(this));
    // The box's "modified" mark is kept as "changed by the edit under way", so that a refusal can tell a
    // cut edit from one that took nothing.
    m_box->setModified(false);
    connect(m_box, &QLineEdit::inputRejected, this, &PasswordLimit::rejected);
    connect(m_box, &QLineEdit::textChanged, this, &PasswordLimit::changed);
}

QString PasswordLimit::fullText(int limit)
{
    return QStringLiteral("A password has at most %1 characters: the box is full and took nothing more.")
        .arg(limit);
}

QString PasswordLimit::refusedText(int limit)
{
    return QStringLiteral("Not taken: that would make the password longer than %1 characters, the most a "
                          "password can have. The box keeps what it held.")
        .arg(limit);
}

void PasswordLimit::hide()
{
    m_hideTimer.stop();
    m_note->hide();
}

void PasswordLimit::rejected()
{
    if (std::exchange(m_refused, false))
        return; // the box reporting the refusal below, as it does at once; it then takes the edit back
    if (m_box->isModified()) {
        // Part of the edit went in: the check that ends this edit refuses it whole.
        m_cut = true;
        return;
    }
    show(fullText(m_box->maxLength()));
}

bool PasswordLimit::refuseCutEdit()
{
    if (!std::exchange(m_cut, false))
        return false;
    m_refused = true;
    show(refusedText(m_box->maxLength()));
    return true;
}

void PasswordLimit::changed()
{
    // A refused edit taken back changes nothing and so comes not here: this is an edit the box took.
    m_box->setModified(false);
    hide();
}

void PasswordLimit::show(const QString& text)
{
    m_note->setText(text);
    m_note->show();
    m_note->raise();
    m_hideTimer.start();
}

} // namespace app
