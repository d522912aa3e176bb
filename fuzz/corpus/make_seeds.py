#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: a handful of small valid and broken inputs.

channel/: byte 0 picks the frame reader's maximum frame size, byte 1 seeds the piece sizes, then the
    stream of frames.
pushedmessage/: one frame's bytes, Thrift compact protocol messages of ToviServices.
callreply/: one frame's bytes, replies to copilotIpcCall.
utf8text/: a server's text, any bytes.
Run from anywhere; it rewrites the files beside itself.
"""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def varint(n):
    out = bytearray()
    while True:
        if n < 0x80:
            out.append(n)
            return bytes(out)
        out.append((n & 0x7F) | 0x80)
        n >>= 7


def string(s):
    b = s.encode("utf-8") if isinstance(s, str) else s
    return varint(len(b)) + b


def message(name, kind, seqid, body):
    # Protocol id, then version 1 in the low bits and the message type in the high three.
    return bytes([0x82, (kind << 5) | 1]) + varint(seqid) + string(name) + body


def arg_struct(action, arg_map):
    out = bytearray()
    out += b"\x18" + string(action)  # field 1, string
    out += b"\x1b"  # field 2, map
    out += varint(len(arg_map))
    if arg_map:
        out += b"\x88"  # string keys, string values
        for key, value in arg_map.items():
            out += string(key) + string(value)
    out += b"\x00"
    return bytes(out)


def call(name, action, arg_map, seqid=1):
    # The args struct: field 1 is the CopilotIpcArg struct.
    return message(name, 1, seqid, b"\x1c" + arg_struct(action, arg_map) + b"\x00")


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


chunk = json.dumps({"index": 1, "type": "text", "content": "A first piece of the answer."}, separators=(",", ":"))
pushes = {
    "chunk": call("newChatMsg", "newChatMsg", {"taskId": "t1", "data": chunk, "msg_finished": "false"}),
    "final": call("newChatMsg", "newChatMsg", {"taskId": "t1", "data": "{}", "msg_finished": "true"}),
    "envelope-ok": call("newChatMsg", "x", {"taskId": "t2", "data": '{"code":0,"msg":"","data":{"text":"hi"}}'}),
    "envelope-error": call("newChatMsg", "x", {"taskId": "t3", "data": '{"code":40102,"msg":"expired"}'}),
    "msg-failed": call("newChatMsg", "x", {"data": '{"msg_failed":true,"msg_fail_reason":"busy"}'}),
    "no-taskid-empty-map": call("newChatMsg", "x", {}),
    "incoming-copilotipccall": call("copilotIpcCall", "chat", {"taskId": "t4"}),
    "unknown-method": call("sayHello", "x", {"taskId": "t5"}),
    "reply": message("copilotIpcCall", 2, 0, b"\x00"),
    "missing-argmap": message("newChatMsg", 1, 1, b"\x1c" + b"\x18" + string("x") + b"\x00" + b"\x00"),
    "huge-string-claim": message("newChatMsg", 1, 1, b"\x1c\x18" + varint(1500000000) + b"ab"),
}
for name, data in pushes.items():
    write("pushedmessage", name, data)

def zigzag(n):
    return varint(((n << 1) ^ (n >> 31)) & 0xFFFFFFFF)


def result_reply(state, result_map, seqid=1):
    # The result struct: field 0 (success) in a full header, type struct then the id 0.
    body = bytearray(b"\x0c\x00")
    body += b"\x15" + zigzag(state)  # field 1, i32
    body += b"\x1b" + varint(len(result_map))  # field 2, map
    if result_map:
        body += b"\x88"
        for key, value in result_map.items():
            body += string(key) + string(value)
    body += b"\x00\x00"
    return message("copilotIpcCall", 2, seqid, bytes(body))


replies = {
    "plain": result_reply(0, {"taskId": "t1", "data": chunk, "msg_finished": "true"}),
    "failed-state": result_reply(3, {"taskId": "t1"}),
    "negative-state": result_reply(-2, {}),
    "envelope-error": result_reply(0, {"taskId": "t3", "data": '{"code":40102,"msg":"expired"}'}),
    "repeated-key": message(
        "copilotIpcCall", 2, 1, b"\x0c\x00\x15\x00\x1b\x02\x88" + string("taskId") + string("t0") + string("taskId") + string("t1") + b"\x00\x00"
    ),
    "exception": message("copilotIpcCall", 3, 1, b"\x18" + string("refused") + b"\x15\x0c\x00"),
    "no-success": message("copilotIpcCall", 2, 1, b"\x00"),
    "huge-count-claim": message("copilotIpcCall", 2, 1, b"\x0c\x00\x15\x00\x1b" + varint(1500000000) + b"\x88ab"),
}
for name, data in replies.items():
    write("callreply", name, data)

streams = {
    "two-frames": bytes([6, 3]) + frame(pushes["chunk"]) + frame(pushes["final"]),
    "empty-frame-then-one": bytes([3, 5]) + frame(b"") + frame(b"abc"),
    "truncated": bytes([6, 9]) + frame(b"hello world")[:-4],
    "oversized-after-one": bytes([3, 1]) + frame(b"0123456789") + struct.pack(">I", 65) + b"x",
    "header-claims-everything": bytes([7, 2]) + b"\xff\xff\xff\xff",
    "garbage-frame-then-push": bytes([6, 4]) + frame(b"\x00garbage") + frame(pushes["chunk"]),
    "reply-without-call": bytes([6, 6]) + frame(pushes["reply"]) + frame(pushes["final"]),
    "unknown-method-and-call": bytes([6, 8]) + frame(pushes["unknown-method"]) + frame(pushes["incoming-copilotipccall"]),
}
for name, data in streams.items():
    write("channel", name, data)

texts = {
    "prose": chunk.encode(),
    "envelope": b'{"code":0,"msg":"","data":{"text":"hi"}}' + b" " * 20,
    "escaped-name": b'{"pad":"0123456789abcdef","\\u0063ode":1}',
    "beyond-ascii": "plain text, then caf\u00e9 \u4f60\u597d and \U0001f600".encode(),
    "marks-and-bad-bytes": b"\xef\xbb\xbf\xef\xbb\xbf0123456789abcdef\xff\xc3\xed\xa0\x80\x00\x1f\"\\",
}
for name, data in texts.items():
    write("utf8text", name, data)
