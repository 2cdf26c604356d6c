// SPDX-License-Identifier: MIT
#pragma once

#include "protect/RunRequest.h"

#include <QDialog>
#include <QStringList>

class QLineEdit;

namespace app {

class PasswordList;

// File > Decrypt…: protected pages, or a protected site's folder, back to their text in an output folder,
// with the command line's rules: a page no password opens, or a damaged one, is a failure and nothing is
// written for it.
class DecryptDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DecryptDialog(QWidget* parent = nullptr);

    protect::RunRequest request() const;
    QStringList passwords() const;
    PasswordList* passwordList() const { return m_passwords; }

private:
    void accept() override;

    QLineEdit* m_input = nullptr;
    QLineEdit* m_output = nullptr;
    PasswordList* m_passwords = nullptr;
};

} // namespace app
