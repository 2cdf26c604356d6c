// SPDX-License-Identifier: MIT
#pragma once

#include <QStringView>
#include <QtGlobal>

namespace protect {

// Where the content of a page's body begins, as a browser would find it: right after the body start tag;
// without one after the head's end tag, else after the html start tag or the doctype, else 0. Comments and
// the text of script, style, textarea, title and the like are passed over.
qsizetype body_content_start(QStringView page);

} // namespace protect
