// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVICLIENT_TOVICLIENT_H
#define TOVICLIENT_TOVICLIENT_H

#include <toviclient/icopilotnotify.h>
#include <toviclient/toviclient_export.h>
#include <toviclient/tovitypes.h>

#include <QString>

/// \file
/// The library's seven exported functions: they create and destroy the channels and turn error
/// codes into sentences for the user. Including this header includes the channel interfaces
/// (icopilotnotify.h) and the records (tovitypes.h) too.
///
/// The functions are exported under their plain names, so that a host can also resolve them at
/// run time (`QLibrary::resolve("CreateCopilotRequestChannel")`, with the function-pointer types
/// in namespace tovi). None of them throws.
///
/// Every channel needs an application object (a QCoreApplication, best one of the host layer's,
/// see KHostServices) whose thread runs the event loop on which results are delivered; the
/// \ref logging "log lines" page says what the library writes meanwhile.
///
/// \since 1.2

// The library's entry points, exported under their plain names so that a host can also resolve
// them at run time (QLibrary::resolve("CreateCopilotRequestChannel")).
extern "C" {

/// A new request channel: one-off calls, passed to the assistant server as they are, and the
/// assistant's configuration (tovi::ICopilotRequestNotify).
///
/// Its tovi::ICopilotNotify::asyncCall() takes the method "copilotIpcCall" and a
/// `Q_ARG(tovi::ToviIpcArg, request)` with any action; the request goes to the server unchanged
/// (with "taskId" and "component" set, see tovi::ToviIpcArg::argMap), without any session
/// handling: a session action sent here carries no session identifier. Its results carry the
/// states tovi::StateNormal, tovi::StateIpcUnconnected, tovi::StateIpcDisconnected and the four
/// server states. tovi::ICopilotNotify::request() does nothing here.
///
/// ```cpp
/// tovi::ICopilotRequestNotify *requests = CreateCopilotRequestChannel();
/// const tovi::ToviIpcArg arg{QStringLiteral("ping"), {{QStringLiteral("question"), QStringLiteral("Are you there?")}}};
/// // Results arrive, queued, at receiver's slot onResult(QString taskId, tovi::ToviIpcResult result).
/// const QString taskId = requests->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg),
///                                            receiver, QStringLiteral("onResult"));
/// ```
///
/// The channel keeps no state of its own: every request channel reaches the same dispatcher,
/// and calls made through a channel still reach their receivers after it is destroyed. It may
/// be used from any thread.
///
/// \return A new channel on every call, owned by the caller (DestroyCopilotChannel()); null
///         when it could not be made (no memory).
/// \since 1.2
TOVICLIENT_EXPORT tovi::ICopilotRequestNotify *CreateCopilotRequestChannel();

/// A new session channel: chat requests within a chat session on the server
/// (tovi::ICopilotSessionNotify), with the callback form tovi::ICopilotNotify::request().
///
/// Its tovi::ICopilotNotify::asyncCall() takes the method "copilotIpcCall" and a
/// `Q_ARG(tovi::ToviIpcArg, request)`. Requests of these actions belong to the session
/// (letter case ignored), and so does every request whose "ext" has "enable_v5" true:
/// "get_chat_session", "close_session", "send_completion_msg", "stop_completion_msg",
/// "chat_msg_comment", "chat_file_create_msg", "chat_file_chatpdf_msg", "chat_file_chatdoc_msg",
/// "chat_file_chatimage_msg", "chat_file_chatarticle_msg", "commit_task", "chat_quor_create_msg",
/// "chat_quor_insight_msg", "create_msg_history", "delete_msg_history",
/// "chat_image_generate_create", "chat_image_generate_query", "chat_quor_feedback",
/// "chat_doc_title_msg". Any other request goes out as on the request channel.
///
/// The session's life:
/// - **Creating it.** Send "get_chat_session", or in the v5 protocol a request whose "ext" is
///   `{"enable_v5": true, "use_http": true, "api_path": "/office/v5/ai/sessions/create"}`. It
///   goes out whatever the session's state; its result reaches the caller like any other, and
///   the channel reads the session from its "data": "chat_sess_id" and, in "sess_info",
///   "create_at", "expire_at" and "expire_time" (the lifetime in seconds); in the v5 protocol
///   "session_id", "created_at", "expire_at" and "expires_in" (milliseconds). The channel keeps
///   the request, to send it again whenever the session must be renewed.
/// - **Before the first session exists**, and after it was closed, every other session request
///   fails with tovi::StateSessionUninit ("FaileOnSessionUninit"). Wait for the creation's
///   result before sending chat requests: requests made while the first creation runs fail too.
/// - **With a session**, each session request goes out with the session identifier written in:
///   "chat_sess_id" in its "data"; in the v5 protocol "session_id" in the "session_info" object
///   of its "data", or, for a history request (an "api_path" of the form
///   "/office/v5/ai/sessions/<any identifier>/history/apply"), the current identifier in that
///   path instead. "data" may be JSON text or a QJsonObject; other types go out unchanged. The
///   caller's own request record is not changed.
/// - **Renewal.** Five seconds before the session's lifetime ends, and when a result carries
///   "error_code" "50101" (the server found the session expired), the channel sends the
///   creation request again. Session requests made meanwhile are held back and go out once the
///   new session exists; a request that met "50101" goes out again, and that "50101" result is
///   not delivered. Requests that went out again deliver their results under the task
///   identifier their caller was given. If the new creation's result carries an error code,
///   every held request fails with tovi::StateSessionInvalid ("FailedOnSessionInvalid").
/// - **Closing it.** "close_session", or in the v5 protocol a request with "use_http" true and
///   the "api_path" "/office/v5/ai/sessions/<identifier>/close" (the identifier from
///   `sessionManager()->sessionId()`). Its result ends the session; later session requests
///   fail with tovi::StateSessionUninit until a new one is created.
///
/// A request that is held back or failed still gets its task identifier at once, and its failure
/// is delivered later from the event loop, never inside asyncCall(). Results carry every state of
/// tovi::ToviIpcState but tovi::StateUnset.
///
/// ```cpp
/// tovi::ICopilotSessionNotify *session = CreateCopilotSessionChannel();
/// const tovi::ToviIpcArg create{QStringLiteral("get_chat_session"), {}};
/// session->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, create), receiver, QStringLiteral("onResult"));
/// // Once its result has come, ask; the answer arrives in pieces at onResult under the task identifier returned.
/// const QJsonObject question{{QStringLiteral("content"), QStringLiteral("What is a pivot table?")}};
/// const tovi::ToviIpcArg ask{QStringLiteral("send_completion_msg"), {{QStringLiteral("data"), question}}};
/// session->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, ask), receiver, QStringLiteral("onResult"));
/// ```
///
/// The channel is a QObject of the thread that created it, which must run a Qt event loop; use
/// it from that thread. Destroying it ends its calls: their results are no longer delivered.
///
/// \return A new channel, owned by the caller (DestroyCopilotChannel()); null when it could not
///         be made (no memory).
/// \since 1.2
TOVICLIENT_EXPORT tovi::ICopilotSessionNotify *CreateCopilotSessionChannel();

/// A new message-history channel: creates, reads and deletes the stored messages of a chat
/// session (tovi::ICopilotNotify).
///
/// Its tovi::ICopilotNotify::asyncCall() takes the name of one of its operations and a
/// `Q_ARG(QVariantMap, arguments)`; the request sent has the operation's action and the
/// arguments, unchanged, as its argument map:
///
/// | Method | Action sent |
/// |---|---|
/// | "createMsgHistory" | "create_msg_history" |
/// | "getSessMsgHistory" | "get_sess_msg_history" |
/// | "deleteMsgHistory" | "delete_msg_history" |
///
/// The request leaves from the event loop, after asyncCall() has returned, under the task
/// identifier it returned. The channel does no session handling: the arguments name the session
/// themselves.
///
/// A creation that the service marks failed ("error_code" "500") is sent again, up to three
/// times, after 4 to 8, 8 to 12 and 16 to 20 seconds; the caller sees only the last attempt's
/// result, under its own task identifier (after the third re-send, that is the "500" result).
/// When the user's login changes while a failed creation waits for its next attempt, the
/// creation ends with its last failing result. Other results, and every client-made failure
/// ("400"), are delivered as they come. Results carry the states of the request channel.
///
/// ```cpp
/// tovi::ICopilotNotify *history = CreateCopilotMsgHistoryChannel();
/// history->asyncCall(QStringLiteral("getSessMsgHistory"), Q_ARG(QVariantMap, args), receiver, QStringLiteral("onResult"));
/// ```
///
/// tovi::ICopilotNotify::request() does nothing here. The channel is a QObject of the thread
/// that created it, which must run a Qt event loop; use it from that thread. Destroying it ends
/// its calls, waiting re-sends included.
///
/// \return A new channel, owned by the caller (DestroyCopilotChannel()); null when it could not
///         be made (no memory).
/// \since 1.2
TOVICLIENT_EXPORT tovi::ICopilotNotify *CreateCopilotMsgHistoryChannel();

/// A new instruction-centre channel: the assistant's saved instructions (prompt templates)
/// (tovi::ICopilotNotify).
///
/// Its tovi::ICopilotNotify::asyncCall() takes the name of one of its eleven operations and a
/// `Q_ARG(QVariantMap, parameters)`; the request sent has the operation's action and the
/// parameters, unchanged, as its argument map:
///
/// | Method | Action sent |
/// |---|---|
/// | "instructionCreate" | "instruction_create" |
/// | "instructionEdit" | "instruction_edit" |
/// | "instructionDelete" | "instruction_delete" |
/// | "instructionDetails" | "instruction_details" |
/// | "instructionManagerUpdate" | "instruction_manager_update" |
/// | "instructionManagerList" | "instruction_manager_list" |
/// | "instructionComposition" | "instruction_composition" |
/// | "instructionList" | "instruction_list" |
/// | "instructionOperation" | "instruction_operation" |
/// | "instructionCategory" | "instruction_category" |
/// | "instructionApply" | "instruction_apply" |
///
/// The request leaves from the event loop, after asyncCall() has returned, under the task
/// identifier it returned. Results are delivered as they come, with the states of the request
/// channel.
///
/// For development, the plug-in setting "isMockDataTest" (group "toviclient" of KPluginsSettings,
/// read once per process) set to true replaces the "data" of every result of
/// "instructionDetails", "instructionManagerList", "instructionList" and "instructionCategory"
/// with a built-in sample document; the requests still go to the server, and everything else of
/// the result stays as the server sent it.
///
/// tovi::ICopilotNotify::request() does nothing here. The channel is a QObject of the thread
/// that created it, which must run a Qt event loop; use it from that thread. Destroying it ends
/// its calls.
///
/// \return A new channel, owned by the caller (DestroyCopilotChannel()); null when it could not
///         be made (no memory).
/// \since 1.2
TOVICLIENT_EXPORT tovi::ICopilotNotify *CreateInstructionCenterChannel();

/// Destroys a channel made by one of the functions above.
///
/// Call it from the thread that uses the channel (for the session, message-history and
/// instruction-centre channels, the thread that created them); it may be called from the
/// channel's own result slot or request() callback.
///
/// \param channel The channel. Null is ignored; so is a pointer that is not a live channel of
///        this library (destroyed already, or never made here), with a warning of category
///        "toviclient":
///        "0x... is no live channel (destroyed already, or never created here): ignored".
/// \since 1.2
TOVICLIENT_EXPORT void DestroyCopilotChannel(tovi::ICopilotNotify *channel);

/// The sentence to show a user for an error code, in the user's language when
/// InitErrorMessageResource() installed the catalogue (English otherwise).
///
/// The service's nine-digit codes are first mapped to the five-digit codes that the messages
/// are written for: 400426004, for example, maps to 50016 and gives
/// "Please upload documents within 500 pages(400426004)".
/// Most messages end with the code as it was given. The two that begin with
/// "The service is experiencing issues" end with it as a number instead: 0050001 gives
/// "The service is experiencing issues, Please try again later(50001)".
/// A code the messages do not know, the library's own failures ("400") among them, gets
/// "The service is experiencing issues, please try again later or contact customer service(%1)".
/// A code that is not a decimal number gets that sentence too, with the code as given, and a
/// warning of category "toviclient": "get an illegal errorCode: [...]".
///
/// \param errorCode The "error_code" of a result (tovi::ToviIpcResult::resultMap).
/// \param message Replaced by the sentence.
/// \param kind Which sentence the codes of the "I am still studying" family get:
///        1 one about a document ("... cannot analyze this document ..."),
///        2 one about a data set ("... cannot analyze this data ..."),
///        any other value one about a question ("... cannot answer this question ...").
/// \since 1.2
TOVICLIENT_EXPORT void GetErrorMessage(const QString &errorCode, QString &message, int kind);

/// Installs the translation catalogue of the error messages ("tovierrormsg" of the plug-in
/// "tovisdk"), so that GetErrorMessage() answers in the user's language.
///
/// Call it once the application object exists: the catalogue goes to the host's translators
/// (KHostServices::translator()), for their locale, and follows it when it changes. The first
/// call does the work, once per process; later calls return at once, also when the first one
/// found no application object or no translators and so installed nothing. The catalogue is
/// removed again when the library is unloaded. The library ships Simplified Chinese (zh_CN).
/// \since 1.2
TOVICLIENT_EXPORT void InitErrorMessageResource();
}

// Function-pointer types matching the exports, for hosts that resolve them at run time.
namespace tovi {
/// The type of CreateCopilotRequestChannel(). \since 1.2
using CreateCopilotRequestChannelFunc = ICopilotRequestNotify *(*)();
/// The type of CreateCopilotSessionChannel(). \since 1.2
using CreateCopilotSessionChannelFunc = ICopilotSessionNotify *(*)();
/// The type of CreateCopilotMsgHistoryChannel(). \since 1.2
using CreateCopilotMsgHistoryChannelFunc = ICopilotNotify *(*)();
/// The type of CreateInstructionCenterChannel(). \since 1.2
using CreateInstructionCenterChannelFunc = ICopilotNotify *(*)();
/// The type of DestroyCopilotChannel(). \since 1.2
using DestroyCopilotChannelFunc = void (*)(ICopilotNotify *);
/// The type of GetErrorMessage(). \since 1.2
using GetErrorMessageFunc = void (*)(const QString &, QString &, int);
/// The type of InitErrorMessageResource(). \since 1.2
using InitErrorMessageResourceFunc = void (*)();
} // namespace tovi

/// \page logging Log lines
///
/// The library writes through the host's logger (KxLoggerLite), that is through Qt's logging
/// categories: a host's message handler and `QT_LOGGING_RULES` decide what is shown. Warnings
/// are on and info lines off by default; `QT_LOGGING_RULES="tovisdk.info=true;toviclient.info=true"`
/// turns every line on. Qt's default message pattern puts the category in front:
///
///     tovisdk: func: ToviClientMgr::onCopilotResponse, info: taskId: ..., errorCode: , errorMessage: , data: ...
///     toviclient: __ai_copilot__>func: ToviClientMgr::tryLocalService, warning: curr proc is not to ensureLocaLService
///
/// - "tovisdk": Info only: every step of every call, as the dispatcher and the channels route,
///   send, hold back and deliver it.
/// - "toviclient": Info, warnings and errors, in the form `__ai_copilot__>func: <function>,
///   <level>: <message>`: requests, configuration, sessions, and why a call cannot be made.
/// - "lumolite", "lumolite.libraries", "lumolite.rcscomb": The host layer: its IPC channel and
///   endpoint, the start of the assistant server, plug-in libraries, the remote-configuration
///   component.
///
/// \section logging-normal Lines of normal operation
///
/// These warnings appear in a host that works as it should, and are no failures:
///
/// - `fail to load tovisdk:toviserver` (from `KLocalCopilotServer::initCopilotServerDll`), once
///   per process, at the first call: the suite's in-process assistant server (the library
///   `toviserver` in the folder `addons/tovisdk` beside the host program) is not installed,
///   which is the usual setting. Calls then go to the assistant server process.
/// - `curr proc is not to ensureLocaLService` (from `ToviClientMgr::tryLocalService`), on every
///   call in such a process: the call is not served in process and goes to the assistant server
///   over the local socket.
/// - While the host has no remote-configuration data for the assistant, every configuration
///   query (tovi::ICopilotRequestNotify::getCommonConfig() and its siblings) writes
///   `projectId: ..., moduleId: ..., rcscomb getData is null` and `rcsConfigurationData is null`
///   (warnings) and `sceneIds is empty` (an error line), and returns an empty map.
///
/// \section logging-problems Lines that name a problem
///
/// Each of these says what keeps a call, or the library, from working:
///
/// - `call refused: ...`: asyncCall() refused the call and returned an empty task identifier; the
///   line says why (no application object, a method the channel does not serve, an argument of the
///   wrong type, no receiver or no such slot).
/// - `the assistant server cannot be reached: ...`: No call can reach a server: the application
///   object offers no host services or no cloud-service proxy (see KHostServices). Every call then
///   fails with tovi::StateIpcUnconnected after a second.
/// - `request not sent, taskId: ...: ...`: A request could not be written (larger than a frame may
///   be, or no memory); it ends with tovi::StateIpcUnconnected.
/// - `get an illegal errorCode: [...]`: GetErrorMessage() was given a code that is not a number.
/// - `0x... is no live channel (destroyed already, or never created here): ignored`:
///   DestroyCopilotChannel() was given a pointer that is no live channel.
/// - `no call trace: ...`, `cannot open the trace file ...`, `cannot write the trace file ...`:
///   The call trace that `TOVI_TRACE_FILE` (or the plug-in setting `[toviclient] traceFile`) asks
///   for cannot be used, or has stopped taking lines (its events are counted, and a
///   "trace_dropped" line says how many once it takes lines again).
///
/// The host layer names a server program that is missing or cannot start, and an endpoint
/// folder it refuses, in category "lumolite" (see KCloudSvrProxy and KIpcEndpoint).

#endif
