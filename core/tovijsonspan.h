// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVIJSONSPAN_H
#define TOVI_CORE_TOVIJSONSPAN_H

#include <cstddef>
#include <string>

namespace tovi {

/// Where the value of the member name of a JSON object's top level stands in its text: the last
/// such member, as a parser keeps the last of repeated names. For text a JSON parser has already
/// accepted as an object. False when there is no such member, or when a name at the top level is
/// written with escapes (it could spell name), a number holds more digits than a double keeps
/// exactly (a parser rounds it, so its text is not what the value reads back as), or the text is
/// not shaped as expected: then only a parser can tell.
bool lastMemberSpan(const std::string &text, const char *name, size_t *begin, size_t *length);

} // namespace tovi

#endif
