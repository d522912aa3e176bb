# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Sourced by the scripts that configure build/ (demo.sh, test.sh): one configuration, whichever
# script makes the folder first, so that the other builds on it and every path the README names
# holds (build/bin, the install layout with its lib/ folder, also where an older build/ had
# another). Optimised, without debug information: a third faster to build; the sanitizer build
# keeps it for its reports.
# shellcheck disable=SC2034 # used by the scripts that source this file
tovi_plain_build_options=(-DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
