<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CliText</name>
    <message>
        <source>this build of the library offers no message-history channel</source>
        <translation>此版本的库不提供消息历史通道</translation>
    </message>
    <message>
        <source>this build of the library offers no instruction-centre channel</source>
        <translation>此版本的库不提供指令中心通道</translation>
    </message>
    <message>
        <source>this build of the library offers no session channel</source>
        <translation>此版本的库不提供会话通道</translation>
    </message>
    <message>
        <source>the library did not take the %1 request</source>
        <translation>库没有接受 %1 请求</translation>
    </message>
    <message>
        <source>the server created no chat session: its answer to %1 carried no session identifier</source>
        <translation>服务器没有创建聊天会话：它对 %1 的回答不带会话标识</translation>
    </message>
    <message>
        <source>Try &apos;%1&apos; for more information.</source>
        <translation>请运行 &apos;%1&apos; 了解更多信息。</translation>
    </message>
    <message>
        <source>&apos;help&apos; takes one COMMAND, not &apos;%1&apos;</source>
        <translation>&apos;help&apos; 只接受一个 COMMAND，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;</source>
        <translation>未知的命令 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>没有给出命令</translation>
    </message>
    <message>
        <source>no command given before &apos;%1&apos;</source>
        <translation>&apos;%1&apos; 之前没有给出命令</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>未知的选项 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>option &apos;--%1&apos; takes no value</source>
        <translation>选项 &apos;--%1&apos; 不带值</translation>
    </message>
    <message>
        <source>unknown option &apos;--%1&apos;</source>
        <translation>未知的选项 &apos;--%1&apos;</translation>
    </message>
    <message>
        <source>option &apos;--%1&apos; needs a value</source>
        <translation>选项 &apos;--%1&apos; 需要一个值</translation>
    </message>
    <message>
        <source>--timeout needs a number of seconds above 0 (at most 86400), not &apos;%1&apos;</source>
        <translation>--timeout 需要大于 0（最多 86400）的秒数，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--app needs an application name</source>
        <translation>--app 需要一个应用程序名称</translation>
    </message>
    <message>
        <source>--endpoint-dir needs an existing folder, not &apos;%1&apos;</source>
        <translation>--endpoint-dir 需要一个已存在的文件夹，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--kind needs a whole number, not &apos;%1&apos;</source>
        <translation>--kind 需要一个整数，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--ext must be a JSON object, not &apos;%1&apos;</source>
        <translation>--ext 必须是 JSON 对象，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--ext is not valid JSON (%1 at offset %2): %3</source>
        <translation>--ext 不是有效的 JSON（%1，位于偏移 %2）：%3</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not KEY=VALUE</source>
        <translation>&apos;%1&apos; 不是 KEY=VALUE</translation>
    </message>
    <message>
        <source>give the &quot;ext&quot; object with --ext JSON, not as ext=...</source>
        <translation>请用 --ext JSON 给出 &quot;ext&quot; 对象，而不是 ext=...</translation>
    </message>
    <message>
        <source>missing ACTION</source>
        <translation>缺少 ACTION</translation>
    </message>
    <message>
        <source>the first argument is the ACTION, not &apos;%1&apos;</source>
        <translation>第一个参数是 ACTION，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>missing TEXT, the question to ask</source>
        <translation>缺少 TEXT，即要问的问题</translation>
    </message>
    <message>
        <source>missing operation: create, get or delete</source>
        <translation>缺少操作：create、get 或 delete</translation>
    </message>
    <message>
        <source>unknown operation &apos;%1&apos;: use create, get or delete</source>
        <translation>未知的操作 &apos;%1&apos;：请使用 create、get 或 delete</translation>
    </message>
    <message>
        <source>missing OPERATION (see the list in --help)</source>
        <translation>缺少 OPERATION（见 --help 中的列表）</translation>
    </message>
    <message>
        <source>unknown operation &apos;%1&apos; (see the list in --help)</source>
        <translation>未知的操作 &apos;%1&apos;（见 --help 中的列表）</translation>
    </message>
    <message>
        <source>missing operation: common, entry or scene</source>
        <translation>缺少操作：common、entry 或 scene</translation>
    </message>
    <message>
        <source>unknown operation &apos;%1&apos;: use common, entry or scene</source>
        <translation>未知的操作 &apos;%1&apos;：请使用 common、entry 或 scene</translation>
    </message>
    <message>
        <source>&apos;config common&apos; takes no KEY=VALUE pairs</source>
        <translation>&apos;config common&apos; 不接受 KEY=VALUE 参数</translation>
    </message>
    <message>
        <source>missing CODE</source>
        <translation>缺少 CODE</translation>
    </message>
    <message>
        <source>one CODE only, got &apos;%1&apos;</source>
        <translation>只能给一个 CODE，却给了 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>&apos;list&apos; takes no arguments, not &apos;%1&apos;</source>
        <translation>&apos;list&apos; 不接受参数，而不是 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>missing OPERATION (an action or a slot; &apos;tovi-cli list&apos; shows them)</source>
        <translation>缺少 OPERATION（一个动作或一个槽；&apos;tovi-cli list&apos; 会列出它们）</translation>
    </message>
    <message>
        <source>one OPERATION only, got &apos;%1&apos;</source>
        <translation>只能给一个 OPERATION，却给了 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>
Exit codes:
  0  the final result has no error_code
  1  the service answered with an error (its localised message goes to standard error)
  2  usage error: nothing was sent
  3  --timeout passed before the final result
  4  the server could not be reached (FailedOnIpcUnconnected): nothing was sent
  5  the connection broke before the final result (FailedOnIpcDisconnected): the
     server may have acted on the request
</source>
        <translation>
退出码：
  0  最终结果没有 error_code
  1  服务以错误作答（其本地化消息写到标准错误）
  2  用法错误：什么也没有发送
  3  在最终结果之前 --timeout 已到
  4  无法连接到服务器（FailedOnIpcUnconnected）：什么也没有发送
  5  在最终结果之前连接断开（FailedOnIpcDisconnected）：服务器
     可能已经处理了该请求
</translation>
    </message>
    <message>
        <source>A VALUE &quot;@FILE&quot; is the content of FILE, &quot;@-&quot; standard input (taken exactly, a final
newline included); write a VALUE that starts with &quot;@&quot; as &quot;@@...&quot;.
</source>
        <translation>VALUE 写作 &quot;@FILE&quot; 表示 FILE 的内容，&quot;@-&quot; 表示标准输入（原样读取，包括
末尾的换行）；以 &quot;@&quot; 开头的 VALUE 请写作 &quot;@@...&quot;。
</translation>
    </message>
    <message>
        <source>  --version            show the version
</source>
        <translation>  --version            显示版本
</translation>
    </message>
    <message>
        <source>
Run &apos;tovi-cli help COMMAND&apos; for the arguments of one command.
</source>
        <translation>
运行 &apos;tovi-cli help COMMAND&apos; 查看某个命令的参数。
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli call ACTION [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]

Sends one request through the request channel and prints its results as they arrive:
the &quot;text&quot; member of each result&apos;s &quot;data&quot; as one growing text, and &quot;data&quot; that has no
&quot;text&quot; as it came, one per line. The KEY=VALUE pairs are the argument map (values are
text, as they travel); --ext gives the &quot;ext&quot; object (members component, use_http,
api_path, api_method, enable_v5).

Examples: tovi-cli call ping question=hi
          tovi-cli call ping data=&apos;{&quot;page&quot;:1}&apos; --ext &apos;{&quot;component&quot;:&quot;writer&quot;}&apos; --json
          tovi-cli call ping question=@question.txt

Options:
  --ext JSON           the &quot;ext&quot; object of the request (or @FILE)
</source>
        <translation>用法：tovi-cli call ACTION [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]

通过请求通道发送一个请求，并在结果到达时打印它们：每个结果 &quot;data&quot; 的 &quot;text&quot;
成员连成一段不断增长的文本，没有 &quot;text&quot; 的 &quot;data&quot; 原样打印，每个一行。
KEY=VALUE 是参数表（值都是文本，按原样传输）；--ext 给出 &quot;ext&quot; 对象（成员
component、use_http、api_path、api_method、enable_v5）。

示例：tovi-cli call ping question=hi
      tovi-cli call ping data=&apos;{&quot;page&quot;:1}&apos; --ext &apos;{&quot;component&quot;:&quot;writer&quot;}&apos; --json
      tovi-cli call ping question=@question.txt

选项：
  --ext JSON           请求的 &quot;ext&quot; 对象（或 @FILE）
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli chat [--v5] [--json] [--timeout SECONDS] TEXT

Opens a chat session through the session channel, asks TEXT, shows the answer as it
streams in and closes the session again. Several words are joined with spaces.

Options:
  --v5                 use the v5 session protocol (HTTP API paths)
</source>
        <translation>用法：tovi-cli chat [--v5] [--json] [--timeout SECONDS] TEXT

通过会话通道打开一个聊天会话，提出问题 TEXT，在回答流入时显示它，然后再关闭
会话。多个词以空格连接。

选项：
  --v5                 使用 v5 会话协议（HTTP API 路径）
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli history create|get|delete [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]

One request through the message-history channel. The operations name its slots:
  create   createMsgHistory   (action create_msg_history; failed creations are retried)
  get      getSessMsgHistory  (action get_sess_msg_history)
  delete   deleteMsgHistory   (action delete_msg_history)
The KEY=VALUE pairs are the argument map, passed as they are.

Example: tovi-cli history get data=&apos;{&quot;chat_sess_id&quot;:&quot;s1&quot;}&apos;

Options:
  --ext JSON           the &quot;ext&quot; object of the request (or @FILE)
</source>
        <translation>用法：tovi-cli history create|get|delete [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]

通过消息历史通道发送一个请求。这些操作对应它的槽：
  create   createMsgHistory   （动作 create_msg_history；失败的创建会重试）
  get      getSessMsgHistory  （动作 get_sess_msg_history）
  delete   deleteMsgHistory   （动作 delete_msg_history）
KEY=VALUE 是参数表，原样传递。

示例：tovi-cli history get data=&apos;{&quot;chat_sess_id&quot;:&quot;s1&quot;}&apos;

选项：
  --ext JSON           请求的 &quot;ext&quot; 对象（或 @FILE）
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli instruction OPERATION [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]

One request through the instruction-centre channel. OPERATION is a slot name of the
channel or its short name:
</source>
        <translation>用法：tovi-cli instruction OPERATION [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]

通过指令中心通道发送一个请求。OPERATION 是该通道的槽名或其简称：
</translation>
    </message>
    <message>
        <source>The KEY=VALUE pairs are the parameter map.

Example: tovi-cli instruction list data=&apos;{&quot;page&quot;:1}&apos;

Options:
  --ext JSON           the &quot;ext&quot; object of the request (or @FILE)
</source>
        <translation>KEY=VALUE 是参数表。

示例：tovi-cli instruction list data=&apos;{&quot;page&quot;:1}&apos;

选项：
  --ext JSON           请求的 &quot;ext&quot; 对象（或 @FILE）
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli config common|entry|scene [KEY=VALUE ...] [--json]

Prints the assistant&apos;s configuration as the request channel reads it, as JSON:
  common   getCommonConfig()
  entry    getCopilotEntryConfig(params)
  scene    getCopilotSceneConfig(params)
The KEY=VALUE pairs are the params (for example component=writer). The configuration
comes from the host&apos;s remote-configuration component, not from the server: without one
(TOVI_RCSCOMB_FILE) every object is empty.

Options:
</source>
        <translation>用法：tovi-cli config common|entry|scene [KEY=VALUE ...] [--json]

以 JSON 打印请求通道读到的助手配置：
  common   getCommonConfig()
  entry    getCopilotEntryConfig(params)
  scene    getCopilotSceneConfig(params)
KEY=VALUE 是 params（例如 component=writer）。配置来自宿主的远程配置组件，
而不是服务器：没有该组件（TOVI_RCSCOMB_FILE）时每个对象都是空的。

选项：
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli error-message CODE [--kind N] [--json]

Prints the library&apos;s localised message for an error code, in the current locale
(LANGUAGE / LANG), after installing the message catalogue.

Options:
  --kind N             which &quot;cannot analyse&quot; text: 1 a document, 2 a data set,
                       anything else a question (default 0)
</source>
        <translation>用法：tovi-cli error-message CODE [--kind N] [--json]

安装消息目录后，以当前语言环境（LANGUAGE / LANG）打印库对某个错误码的
本地化消息。

选项：
  --kind N             哪一种“无法分析”的文本：1 文档，2 数据集，
                       其他为问题（默认 0）
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli list

Lists the library&apos;s channels and what each serves: the request actions the reference
server knows, the session actions, the message-history and instruction-centre slots.
Nothing is sent.

Options:
</source>
        <translation>用法：tovi-cli list

列出库的各个通道及其所服务的内容：参考服务器认识的请求动作、会话动作、
消息历史和指令中心的槽。不发送任何内容。

选项：
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli describe OPERATION

Says which channel takes OPERATION (an action such as send_completion_msg, or a slot
such as getSessMsgHistory), the tovi-cli command that sends it, and which arguments
the reference server reads. Nothing is sent.

Example: tovi-cli describe instruction_list

Options:
</source>
        <translation>用法：tovi-cli describe OPERATION

说明哪个通道接受 OPERATION（一个动作，如 send_completion_msg，或一个槽，如
getSessMsgHistory）、发送它的 tovi-cli 命令，以及参考服务器读取哪些参数。
不发送任何内容。

示例：tovi-cli describe instruction_list

选项：
</translation>
    </message>
    <message>
        <source>piece</source>
        <translation>段</translation>
    </message>
    <message>
        <source>pieces</source>
        <translation>段</translation>
    </message>
    <message>
        <source>&apos;@&apos; needs a file name (&apos;@FILE&apos;, &apos;@-&apos; for standard input, &apos;@@&apos; for a literal &apos;@&apos;)</source>
        <translation>&apos;@&apos; 需要一个文件名（&apos;@FILE&apos;，&apos;@-&apos; 表示标准输入，&apos;@@&apos; 表示字面的 &apos;@&apos;）</translation>
    </message>
    <message>
        <source>standard input can be read only once (&apos;@-&apos; is given twice)</source>
        <translation>标准输入只能读取一次（&apos;@-&apos; 给了两次）</translation>
    </message>
    <message>
        <source>cannot read standard input: %1</source>
        <translation>无法读取标准输入：%1</translation>
    </message>
    <message>
        <source>cannot read &apos;%1&apos;: %2</source>
        <translation>无法读取 &apos;%1&apos;：%2</translation>
    </message>
    <message>
        <source>standard input</source>
        <translation>标准输入</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1 holds more than 100 MB, more than one message can carry</source>
        <translation>%1 超过 100 MB，超出一条消息能够携带的大小</translation>
    </message>
    <message>
        <source>%1 is not UTF-8 text</source>
        <translation>%1 不是 UTF-8 文本</translation>
    </message>
    <message>
        <source>this build of the library offers no request channel</source>
        <translation>此版本的库不提供请求通道</translation>
    </message>
    <message>
        <source>no final result within %1 s (--timeout)</source>
        <translation>%1 秒内没有最终结果（--timeout）</translation>
    </message>
    <message>
        <source>the question in &quot;question&quot;, &quot;text&quot;, &quot;prompt&quot;, &quot;content&quot; or &quot;query&quot;; &quot;ref_scenario&quot; picks a misbehaviour, tuned by &quot;ref_count&quot;, &quot;ref_interval_ms&quot;, &quot;ref_delay_ms&quot;, &quot;ref_code&quot;, &quot;ref_state&quot;, &quot;ref_message&quot;, &quot;ref_method&quot;, &quot;ref_chunk_bytes&quot; (see tovi-reference-server --help)</source>
        <translation>&quot;question&quot;、&quot;text&quot;、&quot;prompt&quot;、&quot;content&quot; 或 &quot;query&quot; 中的问题；&quot;ref_scenario&quot; 选择一种异常行为，由 &quot;ref_count&quot;、&quot;ref_interval_ms&quot;、&quot;ref_delay_ms&quot;、&quot;ref_code&quot;、&quot;ref_state&quot;、&quot;ref_message&quot;、&quot;ref_method&quot;、&quot;ref_chunk_bytes&quot; 调节（见 tovi-reference-server --help）</translation>
    </message>
    <message>
        <source>the session in &quot;chat_sess_id&quot; or &quot;session_id&quot; (an argument, or a member of &quot;data&quot;; also &quot;data&quot;.&quot;session_info&quot;.&quot;session_id&quot;)</source>
        <translation>&quot;chat_sess_id&quot; 或 &quot;session_id&quot; 中的会话（一个参数，或 &quot;data&quot; 的成员；也可以是 &quot;data&quot;.&quot;session_info&quot;.&quot;session_id&quot;）</translation>
    </message>
    <message>
        <source>request channel</source>
        <translation>请求通道</translation>
    </message>
    <message>
        <source>session channel</source>
        <translation>会话通道</translation>
    </message>
    <message>
        <source>message-history channel</source>
        <translation>消息历史通道</translation>
    </message>
    <message>
        <source>instruction-centre channel</source>
        <translation>指令中心通道</translation>
    </message>
    <message>
        <source>&quot;ext&quot; (&quot;enable_v5&quot;: true for the v5 protocol; &quot;use_http&quot; with &quot;api_path&quot; &quot;/office/v5/ai/sessions/create&quot; creates by path), &quot;ref_session_lifetime&quot;, &quot;ref_session_create_error&quot;, &quot;ref_session_create_error_from&quot;</source>
        <translation>&quot;ext&quot;（&quot;enable_v5&quot;: true 表示 v5 协议；&quot;use_http&quot; 加上 &quot;api_path&quot; &quot;/office/v5/ai/sessions/create&quot; 表示按路径创建）、&quot;ref_session_lifetime&quot;、&quot;ref_session_create_error&quot;、&quot;ref_session_create_error_from&quot;</translation>
    </message>
    <message>
        <source>&quot;data&quot;.&quot;content&quot; (the question), the session in &quot;data&quot;.&quot;chat_sess_id&quot; (v5: &quot;data&quot;.&quot;session_info&quot;.&quot;session_id&quot;), &quot;ref_session_expired&quot;, &quot;ref_session_chunks&quot;, &quot;ref_session_push_delay_ms&quot;</source>
        <translation>&quot;data&quot;.&quot;content&quot;（问题）、&quot;data&quot;.&quot;chat_sess_id&quot; 中的会话（v5：&quot;data&quot;.&quot;session_info&quot;.&quot;session_id&quot;）、&quot;ref_session_expired&quot;、&quot;ref_session_chunks&quot;、&quot;ref_session_push_delay_ms&quot;</translation>
    </message>
    <message>
        <source>the session in &quot;data&quot;.&quot;chat_sess_id&quot; (v5: &quot;ext&quot;.&quot;api_path&quot; &quot;/office/v5/ai/sessions/ID/close&quot;)</source>
        <translation>&quot;data&quot;.&quot;chat_sess_id&quot; 中的会话（v5：&quot;ext&quot;.&quot;api_path&quot; &quot;/office/v5/ai/sessions/ID/close&quot;）</translation>
    </message>
    <message>
        <source>; &quot;data&quot;, the message (a JSON object, stored as it is); &quot;ref_history_create_failures&quot;</source>
        <translation>；&quot;data&quot;，即消息（一个 JSON 对象，原样保存）；&quot;ref_history_create_failures&quot;</translation>
    </message>
    <message>
        <source>; &quot;msg_id&quot; (without it, every message of the session)</source>
        <translation>；&quot;msg_id&quot;（没有它时为会话的全部消息）</translation>
    </message>
    <message>
        <source> (each from &quot;data&quot; or as an argument)</source>
        <translation>（每一项取自 &quot;data&quot; 或同名参数）</translation>
    </message>
    <message>
        <source>&quot;base_info&quot; {&quot;name&quot; (required), &quot;desc&quot;, &quot;category_key&quot;} or &quot;name&quot;, &quot;desc&quot;, &quot;category_key&quot;; &quot;composition_info&quot;</source>
        <translation>&quot;base_info&quot; {&quot;name&quot;（必需）、&quot;desc&quot;、&quot;category_key&quot;} 或 &quot;name&quot;、&quot;desc&quot;、&quot;category_key&quot;；&quot;composition_info&quot;</translation>
    </message>
    <message>
        <source>, &quot;base_info&quot; members or &quot;name&quot;, &quot;desc&quot;, &quot;category_key&quot;; &quot;composition_info&quot;</source>
        <translation>、&quot;base_info&quot; 的成员或 &quot;name&quot;、&quot;desc&quot;、&quot;category_key&quot;；&quot;composition_info&quot;</translation>
    </message>
    <message>
        <source>, &quot;type&quot; (collect), &quot;status&quot; (show or hide), &quot;index&quot;</source>
        <translation>、&quot;type&quot;（collect）、&quot;status&quot;（show 或 hide）、&quot;index&quot;</translation>
    </message>
    <message>
        <source>&quot;category_key&quot;, &quot;page&quot; (from 1), &quot;page_size&quot; (default 20)</source>
        <translation>&quot;category_key&quot;、&quot;page&quot;（从 1 开始）、&quot;page_size&quot;（默认 20）</translation>
    </message>
    <message>
        <source>, &quot;operation&quot; (collect, uncollect or use)</source>
        <translation>、&quot;operation&quot;（collect、uncollect 或 use）</translation>
    </message>
    <message>
        <source>, &quot;inputs&quot; (a list of texts)</source>
        <translation>、&quot;inputs&quot;（文本列表）</translation>
    </message>
    <message>
        <source>nothing</source>
        <translation>什么也不读</translation>
    </message>
    <message>
        <source>The library&apos;s channels and what each serves; &apos;tovi-cli describe OPERATION&apos; says which
channel takes an operation and which arguments the reference server reads.
</source>
        <translation>库的各个通道及其所服务的内容；&apos;tovi-cli describe OPERATION&apos; 说明哪个通道
接受某个操作，以及参考服务器读取哪些参数。
</translation>
    </message>
    <message>
        <source>%1 (CreateCopilotRequestChannel, method copilotIpcCall): tovi-cli call ACTION
  Sends any action as it is. The reference server has handlers for:</source>
        <translation>%1（CreateCopilotRequestChannel，方法 copilotIpcCall）：tovi-cli call ACTION
  原样发送任何动作。参考服务器为以下动作提供了处理程序：</translation>
    </message>
    <message>
        <source>  and gives any other action (ping, for one) its plain answer. The channel also reads
  the assistant&apos;s configuration: tovi-cli config common|entry|scene.</source>
        <translation>  其他任何动作（例如 ping）都得到它的普通回答。该通道还读取助手的配置：
  tovi-cli config common|entry|scene。</translation>
    </message>
    <message>
        <source>%1 (CreateCopilotSessionChannel, method copilotIpcCall): tovi-cli chat
  The 19 session actions get the session identifier written in and wait while a
  session is being created; get_chat_session creates it, close_session closes it:</source>
        <translation>%1（CreateCopilotSessionChannel，方法 copilotIpcCall）：tovi-cli chat
  这 19 个会话动作会被写入会话标识，并在会话创建期间等待；get_chat_session
  创建会话，close_session 关闭会话：</translation>
    </message>
    <message>
        <source>  Other actions go out unchanged.</source>
        <translation>  其他动作原样发出。</translation>
    </message>
    <message>
        <source>%1 (CreateCopilotMsgHistoryChannel): slot, action, command
  (creations the service marks failed are sent again)</source>
        <translation>%1（CreateCopilotMsgHistoryChannel）：槽、动作、命令
  （服务标记为失败的创建会再次发送）</translation>
    </message>
    <message>
        <source>%1 (CreateInstructionCenterChannel): slot, action, command</source>
        <translation>%1（CreateInstructionCenterChannel）：槽、动作、命令</translation>
    </message>
    <message>
        <source>  No channel has an operation of this name; the request channel sends it as any other action.</source>
        <translation>  没有哪个通道有此名称的操作；请求通道把它当作任何其他动作发送。</translation>
    </message>
    <message>
        <source>  %1: tovi-cli call %2 [KEY=VALUE ...]</source>
        <translation>  %1：tovi-cli call %2 [KEY=VALUE ...]</translation>
    </message>
    <message>
        <source>  %1: a session action (the channel writes the session identifier in and holds the request while a session is being created)</source>
        <translation>  %1：一个会话动作（通道写入会话标识，并在会话创建期间暂缓该请求）</translation>
    </message>
    <message>
        <source>; tovi-cli chat sends it</source>
        <translation>；tovi-cli chat 会发送它</translation>
    </message>
    <message>
        <source>  %1: slot %2, action %3; tovi-cli %4 %5</source>
        <translation>  %1：槽 %2，动作 %3；tovi-cli %4 %5</translation>
    </message>
    <message>
        <source>  The reference server reads: %1</source>
        <translation>  参考服务器读取：%1</translation>
    </message>
    <message>
        <source>the library did not take the request</source>
        <translation>库没有接受该请求</translation>
    </message>
    <message>
        <source>
Environment:
  XDG_RUNTIME_DIR        folder of the server&apos;s socket _TOVI_SERVER_IPC_ (else a private
                         folder tovi-&lt;uid&gt; in the temporary folder)
  TOVI_ASSISTANT_SERVER  program started when no server listens (default:
                         tovi-reference-server beside tovi-cli)
  TOVI_TRACE_FILE        the library appends a call trace to this file
                         (see &apos;tovi-cli help trace&apos;)
  QT_LOGGING_RULES       pick the library&apos;s log lines by category, e.g.
                         &quot;tovisdk.info=true;lumolite.warning=true&quot;
</source>
        <translation>
环境变量：
  XDG_RUNTIME_DIR        服务器套接字 _TOVI_SERVER_IPC_ 所在的文件夹（否则为临时
                         文件夹中的私有文件夹 tovi-&lt;uid&gt;）
  TOVI_ASSISTANT_SERVER  没有服务器监听时启动的程序（默认：tovi-cli 旁边的
                         tovi-reference-server）
  TOVI_TRACE_FILE        库把调用跟踪追加到此文件
                         （见 &apos;tovi-cli help trace&apos;）
  QT_LOGGING_RULES       按类别选择库的日志行，例如
                         &quot;tovisdk.info=true;lumolite.warning=true&quot;
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli trace [--follow] [--json] FILE

Reads a call trace: the file the library writes when TOVI_TRACE_FILE (or the plug-in
setting [toviclient] traceFile) names one, one JSON event per line.

Prints one line per task (channel, action, time to the first result, pieces, total time,
how it ended), then per action the 50th, 90th and 99th percentile and the maximum of the
time to the first result and of the total time, then the faults seen.

Options:
  --follow  print the events as they are written (until interrupted), beginning with
            those already in the file
  --json    the same as JSON lines: per task {&quot;kind&quot;: &quot;task&quot;, ...}, per action
            {&quot;kind&quot;: &quot;action&quot;, ...}, per fault {&quot;kind&quot;: &quot;fault&quot;, ...}; with --follow,
            the events as written
  --help    this text

Arguments and results are in the trace only when TOVI_TRACE_CONTENT=1 was set.
</source>
        <translation>用法：tovi-cli trace [--follow] [--json] FILE

读取调用跟踪：当 TOVI_TRACE_FILE（或插件设置 [toviclient] traceFile）指定一个文件时，
库写入的文件，每行一个 JSON 事件。

每个任务打印一行（通道、动作、到第一个结果的时间、段数、总时间、结束方式），然后按动作
打印到第一个结果的时间和总时间的第 50、90、99 百分位数和最大值，最后列出见到的故障。

选项：
  --follow  在事件写入时打印它们（直到被中断），从文件中已有的事件开始
  --json    以 JSON 行给出同样的内容：每个任务 {&quot;kind&quot;: &quot;task&quot;, ...}，每个动作
            {&quot;kind&quot;: &quot;action&quot;, ...}，每个故障 {&quot;kind&quot;: &quot;fault&quot;, ...}；与 --follow
            一起时为写入的事件
  --help    此帮助

只有设置了 TOVI_TRACE_CONTENT=1 时，跟踪中才有参数和结果。
</translation>
    </message>
    <message>
        <source>no trace file given</source>
        <translation>没有给出跟踪文件</translation>
    </message>
    <message>
        <source>one trace file only</source>
        <translation>只能给一个跟踪文件</translation>
    </message>
    <message>
        <source>no tasks in the trace
</source>
        <translation>跟踪中没有任务
</translation>
    </message>
    <message>
        <source>
no faults
</source>
        <translation>
没有故障
</translation>
    </message>
    <message>
        <source>
faults:
</source>
        <translation>
故障：
</translation>
    </message>
    <message>
        <source>
%1 lines were not trace events
</source>
        <translation>
有 %1 行不是跟踪事件
</translation>
    </message>
    <message>
        <source>--ext: &quot;%1&quot; must be a string (in double quotes), not %2</source>
        <translation>--ext：&quot;%1&quot; 必须是字符串（放在双引号中），而不是 %2</translation>
    </message>
    <message>
        <source>--ext: &quot;%1&quot; must be true or false, not %2</source>
        <translation>--ext：&quot;%1&quot; 必须是 true 或 false，而不是 %2</translation>
    </message>
    <message>
        <source>unknown operation &apos;%1&apos;: no channel takes it as an operation of its own (&apos;tovi-cli list&apos; shows them; &apos;tovi-cli call %1&apos; still sends it as an action)</source>
        <translation>未知的操作 &apos;%1&apos;：没有通道把它当作自己的操作（&apos;tovi-cli list&apos; 会列出这些操作；&apos;tovi-cli call %1&apos; 仍会把它作为动作发送）</translation>
    </message>
    <message>
        <source>  --json               print every result as it arrives as one JSON line:
                       {&quot;taskId&quot;: ..., &quot;state&quot;: N, &quot;resultMap&quot;: {...}}
  --timeout SECONDS    give up (exit 3) when the final result has not come by then
                       (default 60)
  --app NAME           act as the host application NAME (default tovi-cli): the
                       component of requests and the entry configuration follow it
  --endpoint-dir DIR   look for the server&apos;s endpoint in DIR for this run, as
                       XDG_RUNTIME_DIR does; a server started on demand listens there
  -v, --verbose        show each request as it leaves (action, arguments, task) and
                       each result as it arrives, with its time, on standard error
  -vv                  as -v, and the library&apos;s log lines (every category) too
  -h, --help           show this help
</source>
        <translation>  --json               每个结果一到达就打印为一行 JSON：
                       {&quot;taskId&quot;: ..., &quot;state&quot;: N, &quot;resultMap&quot;: {...}}
  --timeout SECONDS    到时仍未收到最终结果则放弃（退出码 3）
                       （默认 60）
  --app NAME           充当宿主应用程序 NAME（默认 tovi-cli）：请求的组件
                       和入口配置都随之而定
  --endpoint-dir DIR   本次运行在 DIR 中寻找服务器的端点，与 XDG_RUNTIME_DIR
                       的作用相同；按需启动的服务器也在那里监听
  -v, --verbose        在标准错误上显示每个发出的请求（动作、参数、任务）
                       和每个到达的结果及其时间
  -vv                  同 -v，并且显示库的日志行（所有类别）
  -h, --help           显示此帮助
</translation>
    </message>
    <message>
        <source>Usage: tovi-cli COMMAND [ARGUMENTS] [OPTIONS]

A host application of the toviclient library: sends requests to the assistant server
that listens on the local endpoint (and starts the reference server when none does).

Commands:
  call ACTION [KEY=VALUE ...] [--ext JSON]
                                      one request through the request channel
  chat [--v5] TEXT                    ask a question in a new chat session
  history create|get|delete [KEY=VALUE ...]
                                      the message-history channel
  instruction OPERATION [KEY=VALUE ...]
                                      the instruction-centre channel
  config common|entry|scene [KEY=VALUE ...]
                                      the assistant&apos;s remote configuration
  error-message CODE [--kind N]       the localised message of an error code
  list                                the channels and what each serves
  describe OPERATION                  which channel takes it, what the server reads
  trace [--follow] [--json] FILE      read a call trace of the library
  help [COMMAND]                      this help, or the help of COMMAND

Options of every command:
</source>
        <translation>用法：tovi-cli COMMAND [ARGUMENTS] [OPTIONS]

toviclient 库的一个宿主应用程序：向在本地端点上监听的助手服务器发送请求
（没有服务器在监听时会启动参考服务器）。

命令：
  call ACTION [KEY=VALUE ...] [--ext JSON]
                                      通过请求通道发送一个请求
  chat [--v5] TEXT                    在新的聊天会话中提问
  history create|get|delete [KEY=VALUE ...]
                                      消息历史通道
  instruction OPERATION [KEY=VALUE ...]
                                      指令中心通道
  config common|entry|scene [KEY=VALUE ...]
                                      助手的远程配置
  error-message CODE [--kind N]       错误码的本地化消息
  list                                各个通道及其所服务的内容
  describe OPERATION                  哪个通道接受它，服务器读取什么
  trace [--follow] [--json] FILE      读取库的调用跟踪
  help [COMMAND]                      此帮助，或 COMMAND 的帮助

所有命令的选项：
</translation>
    </message>
</context>
</TS>
