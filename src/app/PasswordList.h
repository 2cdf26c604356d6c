// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace app {

// One or more passwords, each in a masked field of its own, added and removed with buttons; Show shows them
// all while it is checked. Each password opens every page of the run.
class PasswordList : public QWidget
{
    Q_OBJECT

public:
    explicit PasswordList(QWidget* parent = nullptr);
    ~PasswordList() override; // the fields' text is wiped

    QStringList passwords() const; // in order, empty fields left out
    QLineEdit* field(int i) const { return m_fields.value(i); }
    int count() const { return int(m_fields.size()); }
    QLineEdit* addField();

    // The first password that breaks the rules, or one given twice, as the message to show; empty when all
    // are fine. minimumOne: at least one password is needed.
    QString problem() const;

private:
    void removeField(QLineEdit* field);
    void showPasswords(bool shown);

    QVBoxLayout* m_rows = nullptr;
    QList<QLineEdit*> m_fields;
    QCheckBox* m_show = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace app
