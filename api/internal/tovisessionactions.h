// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVICLIENT_INTERNAL_TOVISESSIONACTIONS_H
#define TOVICLIENT_INTERNAL_TOVISESSIONACTIONS_H

// Not API, not installed: what the library's own tools know of it beyond the public headers.

namespace tovi {

/// The actions the session channel treats as session requests (letter case ignored), in the
/// channel's own order: each gets the session identifier written in and waits while a session is
/// being created. "get_chat_session" creates the session, "close_session" closes it.
inline constexpr const char *sessionActions[] = {
    "get_chat_session",
    "close_session",
    "send_completion_msg",
    "stop_completion_msg",
    "chat_msg_comment",
    "chat_file_create_msg",
    "chat_file_chatpdf_msg",
    "chat_file_chatdoc_msg",
    "chat_file_chatimage_msg",
    "chat_file_chatarticle_msg",
    "commit_task",
    "chat_quor_create_msg",
    "chat_quor_insight_msg",
    "create_msg_history",
    "delete_msg_history",
    "chat_image_generate_create",
    "chat_image_generate_query",
    "chat_quor_feedback",
    "chat_doc_title_msg",
};

} // namespace tovi

#endif
