#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An HL7 receiver for the tests, on python3-hl7 (Debian's python3-hl7).

Listens on a loopback port with hl7.mllp.start_hl7_server. Prints
"PORT <n>" when it listens, then for every message it receives one JSON line
with what the library parsed: the segment ids in order, every field of every
segment as it stands, and every component and subcomponent of each field's
first repetition unescaped ("PID.5.1", "PID.5.1.1"). Then it answers as --answers tells it for that
message (counted from 1 over the whole run; the last answer repeats):

  AA, AE, AR, CA, CE, CR   an ACK made by the library's create_ack; --reason
                           goes into MSA-3
  ERR-AR                   AR with the reason only in a v2.4 ERR segment
  other-id                 AA for a different control id
  not-ack                  a well-framed message without MSA
  broken                   the ACK's bytes without the start byte 0x0B
  close                    closes the connection without answering
  silent                   keeps the connection open and never answers
  late                     answers AA after --late seconds
  CA-AA                    CA, then AA on the same connection
  NAK                      an MLLP release 2 NAK block (0x0B 0x15 0x1C 0x0D)
  junk-AA                  bytes before the start block, then AA
  lower-AA                 AA with its code in lower case
  v27-AA                   AA whose MSH-2 has v2.7's fifth encoding character

Every message is decoded as its MSH-18 declares (UNICODE UTF-8 and UNICODE as
UTF-8, BIG-5, ASCII, 8859/1; UTF-8 when it names none), strictly: bytes that
are not of that set are answered AR and reported as "undecodable". The ACK
goes back in the same set.

With --certificate and --key it speaks TLS (python's ssl module) around the
same MLLP; with --client-ca as well, a client must present a certificate
that CA signed.
"""
import argparse
import asyncio
import json
import ssl
import sys

import hl7
from hl7.mllp import start_hl7_server

START, END = b"\x0b", b"\x1c\x0d"


CODECS = {"UNICODE UTF-8": "utf-8", "UNICODE": "utf-8", "BIG-5": "big5",
          "ASCII": "ascii", "8859/1": "latin-1"}


def declared_codec(block):
    """The codec MSH-18 names, found by reading the header in each codec
    (a Big5 byte may look like a delimiter)."""
    for code, codec in CODECS.items():
        header = block.decode(codec, errors="replace").split("\r")[0]
        if len(header) > 4 and header.startswith("MSH"):
            fields = header.split(header[3])
            if len(fields) > 17 and fields[17].split(header[4])[0] == code:
                return codec
    return "utf-8"


def parsed(message):
    """Fields as they stand and unescaped components, by HL7 numbering."""
    fields, text = {}, {}
    repetition, component, subcomponent = message.separators[2:5]
    for segment in message:
        sid = str(segment[0])
        if f"{sid}.1" in fields:  # a repeated segment: its first one only
            continue
        for number in range(1, len(segment)):
            raw = str(segment[number])
            fields[f"{sid}.{number}"] = raw
            if sid == "MSH" and number <= 2:  # the delimiters themselves
                continue
            for c, comp in enumerate(raw.split(repetition)[0].split(component), 1):
                text[f"{sid}.{number}.{c}"] = message.unescape(comp)
                for n, sub in enumerate(comp.split(subcomponent), 1):
                    text[f"{sid}.{number}.{c}.{n}"] = message.unescape(sub)
    return fields, text


def answer(message, kind, reason, codec="utf-8"):
    """The bytes sent back for `kind`."""
    if kind == "not-ack":
        return START + b"MSH|^~\\&|R|F|||20260101||ACK^I12^ACK|ACK1|P|2.4" + END
    if kind == "NAK":
        return START + b"\x15" + END
    if kind == "CA-AA":
        return answer(message, "CA", reason, codec) + answer(message, "AA", reason, codec)
    if kind == "junk-AA":
        return b"\r\n\x00junk" + answer(message, "AA", reason, codec)
    if kind in ("lower-AA", "v27-AA"):
        frame = answer(message, "AA", reason, codec)
        if kind == "lower-AA":
            return frame.replace(b"MSA|AA|", b"MSA|aa|")
        return frame.replace(b"MSH|^~\\&|", b"MSH|^~\\&#|", 1)
    code = {"other-id": "AA", "ERR-AR": "AR", "broken": "AA"}.get(kind, kind)
    ack = message.create_ack(code, message_id="ACK1")
    if kind == "other-id":
        ack.segment("MSA").assign_field("X" + str(message.segment("MSH")(10)), 2)
    if reason and kind in ("AE", "AR", "CE", "CR"):
        ack.segment("MSA").assign_field(message.escape(reason), 3)
    body = str(ack)
    if kind == "ERR-AR":
        body = body.rstrip("\r") + "\rERR|^^^207&" + message.escape(reason) + "&HL70357"
    body = body.encode(codec, errors="replace")
    return body + END if kind == "broken" else START + body + END


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--answers", default="AA")
    ap.add_argument("--reason", default="")
    ap.add_argument("--late", type=float, default=1.0)
    ap.add_argument("--certificate")
    ap.add_argument("--key")
    ap.add_argument("--client-ca")
    args = ap.parse_args()
    answers = args.answers.split(",")
    count = 0

    async def client(reader, writer):
        nonlocal count
        try:
            while True:
                block = await reader.readblock()
                count += 1
                kind = answers[min(count, len(answers)) - 1]
                codec = declared_codec(block)
                undecodable = ""
                try:
                    message = hl7.parse(block.decode(codec))
                except UnicodeDecodeError as e:
                    undecodable = str(e)
                    message = hl7.parse(block.decode(codec, errors="replace"))
                    kind = "AR"
                fields, text = parsed(message)
                print(json.dumps({"segments": [str(s[0]) for s in message],
                                  "fields": fields, "text": text, "codec": codec,
                                  "undecodable": undecodable},
                                 ensure_ascii=False), flush=True)
                if kind == "close":
                    break
                if kind == "silent":
                    await reader.read()  # until the sender goes away
                    break
                if kind == "late":
                    await asyncio.sleep(args.late)
                    kind = "AA"
                writer.write(answer(message, kind, args.reason, codec))
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError):
            pass
        finally:
            writer.close()

    context = None
    if args.certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.certificate, args.key)
        if args.client_ca:
            context.verify_mode = ssl.CERT_REQUIRED
            context.load_verify_locations(args.client_ca)
    server = await start_hl7_server(client, "127.0.0.1", args.port, encoding="utf-8", ssl=context)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
