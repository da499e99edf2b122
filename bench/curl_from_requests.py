#!/usr/bin/env python3
"""Turns the HTTPS requests the gateway stand-in recorded into one curl command
line that makes the same requests over the same number of connections.

    curl_from_requests.py EVENTS FIRST COUNT BODY_DIR CA HOST ADDRESS

Takes COUNT request events from the stand-in's --events file, starting at the
FIRST (from 0), and prints curl's arguments, one per line: one transfer per
request (joined by --next), with its method, path, header lines (Host and
Content-Length left to curl) and body (written to BODY_DIR), the TLS version
the client used, the CA to trust and HOST resolved to ADDRESS. A request after
which the client opened a new connection asks for the connection to be closed,
so that curl makes as many handshakes.

    curl_from_requests.py --pattern EVENTS FIRST COUNT

prints instead the connection numbers of those requests counted from the
first one's, space-separated, so that two clients' patterns can be compared.
"""

import json
import os
import sys

TLS_OPTIONS = {"TLSv1.2": ["--tlsv1.2", "--tls-max", "1.2"], "TLSv1.3": ["--tlsv1.3", "--tls-max", "1.3"]}
LEFT_TO_CURL = ("host", "content-length")


def requests(path, first, count):
    with open(path, encoding="utf-8") as source:
        seen = [json.loads(line) for line in source]
    chosen = [r for r in seen if r.get("event") == "request"][first:first + count]
    if len(chosen) != count:
        sys.exit("curl_from_requests: %d requests recorded from %d, %d wanted" % (len(chosen), first, count))
    return chosen


def pattern(chosen):
    base = chosen[0]["connection"]
    return " ".join(str(r["connection"] - base) for r in chosen)


def arguments(chosen, body_dir, ca, host, address):
    words = []
    for index, request in enumerate(chosen):
        if index:
            words.append("--next")
        words += ["--silent", "--show-error", "--fail", "--output", "/dev/null", "--cacert", ca,
                  "--resolve", "%s:443:%s" % (host, address)] + TLS_OPTIONS[request["tls"]]
        words += ["--request", request["method"]]
        lines = [line for line in request["header_lines"] if line.split(":", 1)[0].strip().lower() not in LEFT_TO_CURL]
        closes = any(line.lower().replace(" ", "") == "connection:close" for line in lines)
        reconnects = index + 1 < len(chosen) and chosen[index + 1]["connection"] != request["connection"]
        if reconnects and not closes:
            lines.append("Connection: close")
        for line in lines:
            words += ["--header", line]
        if request["body"]:
            body = os.path.join(body_dir, "body%d" % index)
            with open(body, "w", encoding="utf-8") as out:
                out.write(request["body"])
            words += ["--data-binary", "@" + body]
        words.append("https://%s%s" % (host, request["path"]))
    return words


def main(argv):
    if argv and argv[0] == "--pattern":
        print(pattern(requests(argv[1], int(argv[2]), int(argv[3]))))
        return 0
    events, first, count, body_dir, ca, host, address = argv
    print("\n".join(arguments(requests(events, int(first), int(count)), body_dir, ca, host, address)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
