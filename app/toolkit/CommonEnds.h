// SPDX-License-Identifier: GPL-3.0-or-later
// What two sequences (lines, characters) have alike at their two ends.
#pragma once

#include <QtGlobal>
#include <algorithm>

namespace qm37
{

struct CommonEnds {
    qsizetype head = 0; // items both begin with
    qsizetype tail = 0; // items both end with, after the head
};

template <class Sequence> CommonEnds commonEnds(const Sequence& a, const Sequence& b)
{
    const qsizetype common = std::min<qsizetype>(a.size(), b.size());
    CommonEnds ends;
    while (ends.head < common && a[ends.head] == b[ends.head])
        ++ends.head;
    while (ends.tail < common - ends.head &&
           a[a.size() - 1 - ends.tail] == b[b.size() - 1 - ends.tail])
        ++ends.tail;
    return ends;
}

} // namespace qm37
