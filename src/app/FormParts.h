// SPDX-License-Identifier: MIT
#pragma once

#include "protect/RunRequest.h"

#include <QString>

#include <initializer_list>

class QPushButton;
class QWidget;

namespace app {

// A field with buttons beside it (Browse…), as one row of a form.
QWidget* field_row(QWidget* parent, QWidget* field, std::initializer_list<QPushButton*> buttons);

// A whole folder (or pages) into a copy at output, walked from its top: what both site dialogs run.
protect::RunRequest site_copy_request(const QString& input, const QString& output);

} // namespace app
