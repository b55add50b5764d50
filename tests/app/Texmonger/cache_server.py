#!/usr/bin/env python3
"""A stand-in texture cache server on 127.0.0.1 (HTTPS) for Texmonger's tests.

GET /?app=texture&key=K answers 200 with the stored value or 404; a multipart POST to / stores the
parts "key" and "value". With the mode "error" every request gets 500 and a body instead. Every
request is recorded as a line "<method> <path>" in the log.

    cache_server.py <mode> <requests.log> <port file> <cert.pem> <key.pem>
"""
import email.parser
import email.policy
import http.server
import os
import ssl
import sys
import urllib.parse


def main():
    mode, log_path, port_path, cert, key = sys.argv[1:6]
    store = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def record(self):
            with open(log_path, "a", encoding="utf-8") as log:
                log.write("%s %s\n" % (self.command, self.path))

        def answer(self, status, data):
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            self.record()
            if mode == "error":
                self.answer(500, b"internal error page")
                return
            query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
            value = store.get(query.get("key", [""])[0])
            if value is None:
                self.answer(404, b"")
            else:
                self.answer(200, value)

        def do_POST(self):
            self.record()
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length > 0 else b""
            if mode == "error":
                self.answer(500, b"internal error page")
                return
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + self.headers.get("Content-Type", "").encode("latin-1") + b"\r\n\r\n" + body)
            parts = {}
            names = []
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                names.append(name)
                parts[name] = part.get_payload(decode=True)
            with open(log_path, "a", encoding="utf-8") as log:
                log.write("PARTS %s\n" % ",".join(names))
            store[parts["key"].decode("ascii")] = parts["value"]
            self.answer(200, b"")

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_path + ".tmp", "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_path + ".tmp", port_path)
    server.serve_forever()


if __name__ == "__main__":
    main()
