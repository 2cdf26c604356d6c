// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// --share-url: the links that open a run's pages without asking, one per page written.
namespace protect {

// Empty when base can start links (an absolute address without a query or fragment); otherwise the
// usage error.
QString check_share_base(const QString& base);

// What the user should know about an address the pages will not open under, such as plain http from
// another computer, where browsers withhold the cryptography the reader needs; empty when nothing.
QString share_base_warning(const QString& base);

// base, a '/' unless it ends in one, the relative path with each segment percent-encoded, '#', fragment.
QString share_link(const QString& base, const QString& relative, const QString& fragment);

} // namespace protect
