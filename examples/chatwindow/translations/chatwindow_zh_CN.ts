<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ChatWindow</name>
    <message>
        <source>Ask</source>
        <translation>提问</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Assistant</source>
        <translation>助手</translation>
    </message>
    <message>
        <source>Ask the assistant something</source>
        <translation>向助手提个问题</translation>
    </message>
    <message>
        <source>Stop the answer</source>
        <translation>停止回答</translation>
    </message>
    <message>
        <source>You</source>
        <translation>你</translation>
    </message>
    <message>
        <source>[stopped]</source>
        <translation>[已停止]</translation>
    </message>
    <message>
        <source>Connected: the answer was stopped</source>
        <translation>已连接：回答已停止</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Closing the session</source>
        <translation>正在关闭会话</translation>
    </message>
    <message>
        <source>This library offers no session channel</source>
        <translation>此库不提供会话通道</translation>
    </message>
    <message>
        <source>Connecting to the assistant…</source>
        <translation>正在连接助手…</translation>
    </message>
    <message>
        <source>Answering…</source>
        <translation>正在回答…</translation>
    </message>
    <message>
        <source>Not connected to the assistant server: %1</source>
        <translation>未连接到助手服务器：%1</translation>
    </message>
    <message>
        <source>The assistant could not answer: %1</source>
        <translation>助手无法回答：%1</translation>
    </message>
</context>
</TS>
