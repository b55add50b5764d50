#!/usr/bin/env python3
"""A stand-in crash service on 127.0.0.1 for the reporter's tests.

Records every request (method, path, headers in wire order, body as hex) as lines
"REQUEST <method> <path>", "HEADER <name>: <value>"..., "BODY <hex>", and answers from a JSON table of
path -> [status, body]; other paths get 404. A broken service is played by the other answer forms:
    {"raw": "<hex>"}  these bytes verbatim, then the connection is closed
    {"close": true}   the connection is closed without an answer
    {"hang": true}    no answer; the connection stays open until the client gives up

    ingress_server.py <answers.json> <requests.log> <port file> [<cert.pem> <key.pem>]
"""
import http.server
import json
import os
import ssl
import sys


def main():
    answers_path, log_path, port_path = sys.argv[1:4]
    with open(answers_path, encoding="utf-8") as f:
        answers = json.load(f)

    class Handler(http.server.BaseHTTPRequestHandler):
        # HTTP/1.1 answers "Expect: 100-continue" at once instead of letting the client wait.
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length > 0 else b""
            lines = ["REQUEST %s %s" % (self.command, self.path)]
            lines += ["HEADER %s: %s" % (name, value) for name, value in self.headers.items()]
            lines.append("BODY " + body.hex())
            with open(log_path, "a", encoding="utf-8") as log:
                log.write("\n".join(lines) + "\n")
            answer = answers.get(self.path.split("?")[0], [404, "not found"])
            if isinstance(answer, dict):
                self.misbehave(answer)
                return
            status, text = answer
            data = text.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def misbehave(self, answer):
            self.close_connection = True
            if "raw" in answer:
                self.wfile.write(bytes.fromhex(answer["raw"]))
                self.wfile.flush()
            elif answer.get("hang"):
                # Waits for the client to close; a cap keeps a forgotten server from living on.
                self.connection.settimeout(600)
                try:
                    while self.connection.recv(65536):
                        pass
                except OSError:
                    pass

        do_GET = handle_any
        do_POST = handle_any

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    if len(sys.argv) > 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_path + ".tmp", "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_path + ".tmp", port_path)
    server.serve_forever()


if __name__ == "__main__":
    main()
