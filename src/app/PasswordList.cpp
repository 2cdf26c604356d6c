// SPDX-License-Identifier: MIT
#include "app/PasswordList.h"

#include "cipher/Secret.h"
#include "protect/PasswordRules.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

PasswordList::PasswordList(QWidget* parent) : QWidget(parent)
{
    // Field rows live in m_rows above the button row, so added rows always appear above Add and
    // Show.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rows = new QVBoxLayout;
    layout->addLayout(m_rows);
    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("&Add password"), this);
    m_add->setObjectName(QStringLiteral("addPassword"));
    m_show = new QCheckBox(QStringLiteral("S&how passwords"), this);
    m_show->setObjectName(QStringLiteral("showPasswords"));
    buttons->addWidget(m_add);
    buttons->addWidget(m_show);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, [this] { addField()->setFocus(); });
    connect(m_show, &QCheckBox::toggled, this, &PasswordList::showPasswords);
    // Runs after m_show exists, since addField reads its check state for the echo mode.
    addField();
}

PasswordList::~PasswordList()
{
    // Each field's text is copied, the field cleared, and the copy handed to cipher::wipe.
    for (QLineEdit* field : m_fields) {
        QString text = field->text();
        field->clear();
        cipher::wipe(text);
    }
}

QLineEdit* PasswordList::addField()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit(row);
    // The number is the field's place at the time it is added (first field 1). It names the field
    // and its Remove button for tests and screen readers.
    const int number = int(m_fields.size()) + 1;
    field->setObjectName(QStringLiteral("password%1").arg(number));
    // A new field follows the Show box, so it is shown or masked like the rest.
    field->setEchoMode(m_show->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    field->setAccessibleName(QStringLiteral("Password %1").arg(number));
    auto* remove = new QPushButton(QStringLiteral("Remove"), row);
    remove->setObjectName(QStringLiteral("removePassword%1").arg(number));
    remove->setAccessibleName(QStringLiteral("Remove password %1").arg(number));
    layout->addWidget(field);
    layout->addWidget(remove);
    m_rows->addWidget(row);
    m_fields.append(field);
    // The lambda holds the field itself, not its number, so Remove finds it in m_fields wherever
    // it has moved.
    connect(remove, &QPushButton::clicked, this, [this, field] { removeField(field); });
    if (m_fields.size() > 1)
        setTabOrder(m_fields.at(m_fields.size() - 2), field);
    return field;
}

void PasswordList::removeField(QLineEdit* field)
{
    // The last field stays: a run needs a password.
    if (m_fields.size() == 1) {
        // With one field left, Remove only empties it, so count() never drops below 1.
        field->clear();
        return;
    }
    // Taken out of m_fields at once so passwords() and count() no longer see it. The row is hidden
    // now and deleted later, because this runs inside the clicked signal of the row's own Remove
    // button.
    m_fields.removeOne(field);
    QWidget* row = field->parentWidget();
    row->hide();
    row->deleteLater();
}

void PasswordList::showPasswords(bool shown)
{
    for (QLineEdit* field : m_fields)
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}

QStringList PasswordList::passwords() const
{
    QStringList passwords;
    for (const QLineEdit* field : m_fields) {
        // Empty fields are skipped, and the others keep their order.
        if (!field->text().isEmpty())
            passwords << field->text();
    }
    return passwords;
}

QString PasswordList::problem() const
{
    // Numbers in messages count the given passwords, not the fields. With fields "", "abc", "abc",
    // the message is "Passwords 1 and 2 are the same".
    const QStringList given = passwords();
    if (given.isEmpty())
        return QStringLiteral("Type a password: the pages open with it.");
    // Each password is checked for untypable characters first, then against the password rules,
    // then against those before it. The first problem found is returned.
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString which = given.size() > 1 ? QStringLiteral("Password %1: ").arg(i + 1) : QString();
        if (const QString untypable = protect::untypable_password_reason(given.at(i)); !untypable.isEmpty())
            return which + untypable;
        const protect::PasswordVerdict verdict = protect::check_password(given.at(i));
        if (!verdict.accepted())
            return which + QString(verdict.message).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (given.indexOf(given.at(i)) < i)
            return QStringLiteral("Passwords %1 and %2 are the same; give each password once.")
                .arg(given.indexOf(given.at(i)) + 1)
                .arg(i + 1);
    }
    return {};
}

} // namespace app
