#!/usr/bin/env python3
"""A time-stamping service on 127.0.0.1 for the signing step's tests.

    local_tsa.py PKI_DIR PORT_FILE

Answers every POST of an RFC 3161 request with a response made by
`openssl ts -reply`, signed by PKI_DIR/tsa.key (tsa-chain.pem), stamped at
the current time. Writes the port it listens on to PORT_FILE, then serves
until it is terminated.
"""
import http.server
import os
import subprocess
import sys
import tempfile

PKI = os.path.abspath(sys.argv[1])
CONFIG = """
[tsa]
default_tsa = local
[local]
serial = {serial}
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory() as work:
            paths = {name: os.path.join(work, name) for name in ("q.tsq", "r.tsr", "tsa.cnf", "serial")}
            with open(paths["q.tsq"], "wb") as f:
                f.write(query)
            with open(paths["serial"], "w") as f:
                f.write("01\n")
            with open(paths["tsa.cnf"], "w") as f:
                f.write(CONFIG.format(serial=paths["serial"]))
            made = subprocess.run(
                ["openssl", "ts", "-reply", "-config", paths["tsa.cnf"], "-queryfile", paths["q.tsq"],
                 "-signer", os.path.join(PKI, "tsa.crt"), "-inkey", os.path.join(PKI, "tsa.key"),
                 "-chain", os.path.join(PKI, "root.crt"), "-out", paths["r.tsr"]],
                capture_output=True)
            if made.returncode != 0:
                self.send_error(500, made.stderr.decode(errors="replace")[:200])
                return
            with open(paths["r.tsr"], "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
