// SPDX-License-Identifier: MIT
#include "protect/formats/ReaderTexts.h"

namespace protect {

QString check_reader_texts(const ReaderTexts&)
{
    return {}; // placeholder until the format's second version lands
}

} // namespace protect
