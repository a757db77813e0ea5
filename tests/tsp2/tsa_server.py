#!/usr/bin/env python3
"""Local RFC 3161 authority and proxy for the time-stamp tests.

Listens on 127.0.0.1 at an ephemeral port and writes the port into
--port-file. Replies come from `openssl ts -reply` over the fixture TSA; the
request path picks a behaviour:

  /tsa                 a normal reply
  /offset/<s>          the reply signed with the clock moved by <s> seconds
  /policy/<oid>        the request's policy dropped, the reply under <oid>
  /bad-imprint         the reply to the request with one digest byte changed
  /bad-nonce           the reply to the request with one nonce byte changed
  /mods, /reject-token a real reply whose status says 1 or 2
  /reject, /unknown-status, /granted-notoken   canned replies
  /status/<n>          HTTP status <n>
  /echo/<n>            HTTP status <n>, the request's headers as its body,
                       followed by the decoded "user:password" of any Basic
                       Authorization or Proxy-Authorization header
  /echo/<n>/<cs>/<page>  the same, the credentials decoded in charset <cs>
                       (iso-8859-1, as many servers do) and the page sent in
                       charset <page>, named in its text/html Content-Type
  /reject-echo         a rejection whose status text is the "user:password"
                       of the Basic Authorization, decoded as ISO-8859-1
  /ctype-param, /ctype-none, /empty, /garbage   content-type and body faults
  /stall               reads the request and never answers
  /huge, /huge-nolength  a 17 MiB body, with and without Content-Length
  /chain               a normal reply whose token also carries the twelve
                       certificates of chain12.pem (about 16 KB)
  /bad-signature       a normal reply with one bit of the token's signature
                       value flipped
  /drip                headers, then one body byte every 0.2 s for ever
  /slow/<s>            a normal reply, sent <s> seconds after the request
                       came, nothing before
  /chain/<n>           a normal reply whose token carries the first <n>
                       certificates of chain12.pem

--tls serves HTTPS with the fixture server certificate; --client-ca also
asks for a client certificate issued under that CA. --user/--password demand
Basic authorization. --proxy makes it a forward and CONNECT proxy instead
(with --user/--password as proxy credentials); a forwarded POST to a path
/echo/<n> (or /echo/<n>/<cs>/<page>) gets the proxy's own error page,
status <n> with the request's headers (Proxy-Authorization included) and
their decoded credentials as its body. Every request line and its
Authorization header presence is appended to --log.
"""
import argparse
import base64
import http.client
import os
import re
import select
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REPLY_TYPE = "application/timestamp-reply"


def der_len(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, body):
    return bytes([tag]) + der_len(len(body)) + body


def parse_tlv(data, pos):
    tag = data[pos]
    pos += 1
    n = data[pos]
    pos += 1
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[pos:pos + k], "big")
        pos += k
    return tag, pos, pos + n  # tag, body start, body end


def children(data, start, end):
    out = []
    while start < end:
        tag, b, e = parse_tlv(data, start)
        out.append((tag, start, b, e))
        start = e
    return out


def rebuild_request(req, change_imprint=False, change_nonce=False, drop_policy=False):
    _, b, e = parse_tlv(req, 0)
    parts = []
    for tag, s, cb, ce in children(req, b, e):
        item = bytearray(req[s:ce])
        if tag == 0x30 and change_imprint:  # messageImprint: flip the last digest byte
            item[-1] ^= 0xFF
        if tag == 0x02 and change_nonce and s != b:  # nonce (the first INTEGER is the version)
            item[-1] ^= 0x01
        if tag == 0x06 and drop_policy:
            continue
        parts.append(bytes(item))
    return tlv(0x30, b"".join(parts))


def flip_signature_bit(resp):
    # TimeStampResp { status, ContentInfo { OID, [0] { SignedData { ...,
    # signerInfos SET { SignerInfo { ..., signature OCTET STRING, ... } } } } } }
    _, b, e = parse_tlv(resp, 0)
    token = children(resp, b, e)[1]
    explicit = children(resp, token[2], token[3])[1]
    signed_data = children(resp, explicit[2], explicit[3])[0]
    signer_infos = children(resp, signed_data[2], signed_data[3])[-1]
    signer = children(resp, signer_infos[2], signer_infos[3])[0]
    signature = [c for c in children(resp, signer[2], signer[3]) if c[0] == 0x04][-1]
    out = bytearray(resp)
    out[(signature[2] + signature[3]) // 2] ^= 0x10
    return bytes(out)


def set_status(resp, status):
    # TimeStampResp ::= SEQUENCE { PKIStatusInfo SEQUENCE { INTEGER ... } ... }
    _, b, _ = parse_tlv(resp, 0)
    _, sb, _ = parse_tlv(resp, b)
    _, ib, ie = parse_tlv(resp, sb)
    out = bytearray(resp)
    out[ie - 1] = status
    return bytes(out)


CANNED = {
    # status 2 (rejection), failInfo badRequest (bit 2)
    "/reject": tlv(0x30, tlv(0x30, tlv(0x02, b"\x02") + tlv(0x03, b"\x05\x20"))),
    "/unknown-status": tlv(0x30, tlv(0x30, tlv(0x02, b"\x06"))),
    "/granted-notoken": tlv(0x30, tlv(0x30, tlv(0x02, b"\x00"))),
}


def basic_credential(headers, name, charset):
    value = headers.get(name, "")
    if not value.startswith("Basic "):
        return None
    return base64.b64decode(value[6:]).decode(charset, "replace")


def echo_page(headers, charset="utf-8"):
    # The request's headers, then what each Basic credential decodes to, as
    # a careless server's error page may show them.
    page = str(headers)
    for name in ("Authorization", "Proxy-Authorization"):
        credential = basic_credential(headers, name, charset)
        if credential is not None:
            page += "%s decoded: %s\n" % (name, credential)
    return page


def echo_reply(path, headers):
    # /echo/<n>, or /echo/<n>/<credential charset>/<page charset>: the status,
    # the page's bytes and its content type.
    parts = path.split("/")
    code = int(parts[2])
    if len(parts) >= 5:
        page = echo_page(headers, parts[3]).encode(parts[4], "replace")
        return code, page, "text/html; charset=" + parts[4].upper()
    return code, echo_page(headers).encode(), "text/plain"


def echoing_rejection(headers):
    # PKIStatusInfo { rejection, statusString { UTF8String }, badRequest }
    text = (basic_credential(headers, "Authorization", "iso-8859-1") or "-").encode()
    return tlv(0x30, tlv(0x30, tlv(0x02, b"\x02") + tlv(0x30, tlv(0x0C, text)) + tlv(0x03, b"\x05\x20")))


class Authority:
    def __init__(self, fixture_dir, work_dir):
        self.dir = work_dir
        with open(os.path.join(fixture_dir, "tsa.cnf")) as f:
            cnf = f.read()
        serial = os.path.join(self.dir, "serial")
        with open(serial, "w") as f:
            f.write("01\n")
        self.cnf = os.path.join(self.dir, "tsa.cnf")
        with open(self.cnf, "w") as f:
            f.write(cnf.replace("@SERIAL@", serial))
        # The same authority sending its chain: up to twelve more certificates.
        self.template = cnf.replace("@SERIAL@", serial)
        self.certs = None
        self.chain = []
        self.chain_cnfs = {}
        chain = os.path.join(fixture_dir, "chain12.pem")
        listed = re.search(r"^certs = (.*)$", cnf, re.M)
        if os.path.exists(chain) and listed:
            self.certs = listed.group(1)
            with open(chain) as f:
                self.chain = re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----\n", f.read(), re.S)
        self.lock = threading.Lock()

    def chain_cnf(self, n):
        # The configuration whose tokens carry the first n chain certificates.
        if n not in self.chain_cnfs:
            combined = os.path.join(self.dir, "certs-chain-%d.pem" % n)
            with open(combined, "w") as f, open(self.certs) as a:
                f.write(a.read() + "".join(self.chain[:n]))
            path = os.path.join(self.dir, "tsa-chain-%d.cnf" % n)
            with open(path, "w") as f:
                f.write(self.template.replace("certs = " + self.certs, "certs = " + combined))
            self.chain_cnfs[n] = path
        return self.chain_cnfs[n]

    def reply(self, query, offset=None, policy=None, chain=0):
        with self.lock:
            q = os.path.join(self.dir, "q.tsq")
            r = os.path.join(self.dir, "r.tsr")
            with open(q, "wb") as f:
                f.write(query)
            cnf = self.chain_cnf(chain) if chain and self.certs else self.cnf
            cmd = ["openssl", "ts", "-reply", "-queryfile", q, "-config", cnf, "-out", r]
            if policy:
                cmd += ["-tspolicy", policy]
            if offset:
                cmd = ["faketime", "-f", offset + "s"] + cmd
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            with open(r, "rb") as f:
                return f.read()


def make_handler(args, authority):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def note(self, extra=""):
            if args.log:
                with open(args.log, "a") as f:
                    auth = "auth" if self.headers.get("Authorization") else "noauth"
                    pauth = self.headers.get("Proxy-Authorization", "")
                    f.write("%s %s %s %s %s\n" % (self.command, self.path, auth, pauth, extra))

        def send(self, code, body=b"", ctype=REPLY_TYPE, length=True):
            self.send_response(code)
            if ctype is not None:
                self.send_header("Content-Type", ctype)
            if length:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if body:
                self.wfile.write(body)

        def drip(self):
            # Fast enough for any low-speed limit, never done: only an
            # overall deadline ends the client's wait.
            self.send_response(200)
            self.send_header("Content-Type", REPLY_TYPE)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.close_connection = True
            try:
                while True:
                    self.wfile.write(b"\x30")
                    self.wfile.flush()
                    time.sleep(0.2)
            except (ConnectionError, OSError):
                pass

        def authorized(self):
            if not args.user:
                return True
            want = "Basic " + base64.b64encode(("%s:%s" % (args.user, args.password)).encode()).decode()
            if self.headers.get("Authorization") == want:
                return True
            self.send(401, b"authorization required", ctype="text/plain")
            return False

        def do_GET(self):
            self.note()
            self.send(200, b"hello", ctype="text/plain")

        def do_POST(self):
            n = int(self.headers.get("Content-Length", "0"))
            query = self.rfile.read(n)
            came = time.monotonic()
            self.note()
            if not self.authorized():
                return
            p = self.path
            delay = 0
            if p.startswith("/slow/"):
                delay = float(p.split("/")[2])
                p = "/tsa"
            chain = 0
            if p == "/chain":
                chain = 12
            elif p.startswith("/chain/"):
                chain = int(p.split("/")[2])
            if p == "/stall":
                time.sleep(60)
                return
            if p == "/drip":
                return self.drip()
            if p in CANNED:
                return self.send(200, CANNED[p])
            if p == "/reject-echo":
                return self.send(200, echoing_rejection(self.headers))
            if p.startswith("/status/"):
                code = int(p.split("/")[2])
                return self.send(code, b"server says %d" % code, ctype="text/plain")
            if p.startswith("/echo/"):
                # An error page that repeats the request's headers.
                code, page, ctype = echo_reply(p, self.headers)
                return self.send(code, page, ctype=ctype)
            if p == "/empty":
                return self.send(200, b"")
            if p == "/garbage":
                return self.send(200, b"\x30\x03\x02\x01")
            if p in ("/huge", "/huge-nolength"):
                body = b"\x00" * (17 * 1024 * 1024)
                return self.send(200, body, length=(p == "/huge"))
            offset = policy = None
            if p.startswith("/offset/"):
                offset = p.split("/", 2)[2]
            if p.startswith("/policy/"):
                policy = p.split("/", 2)[2]
                query = rebuild_request(query, drop_policy=True)
            if p == "/bad-imprint":
                query = rebuild_request(query, change_imprint=True)
            if p == "/bad-nonce":
                query = rebuild_request(query, change_nonce=True)
            resp = authority.reply(query, offset=offset, policy=policy, chain=chain)
            if delay:
                time.sleep(max(0.0, came + delay - time.monotonic()))
            if p == "/bad-signature":
                resp = flip_signature_bit(resp)
            if p == "/mods":
                resp = set_status(resp, 1)
            if p == "/reject-token":
                resp = set_status(resp, 2)
            if p == "/ctype-param":
                return self.send(200, resp, ctype=REPLY_TYPE + "; charset=binary")
            if p == "/ctype-none":
                return self.send(200, resp, ctype=None)
            self.send(200, resp)

    return Handler


def make_proxy_handler(args):
    class Proxy(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def note(self):
            if args.log:
                with open(args.log, "a") as f:
                    f.write("PROXY %s %s %s\n" % (self.command, self.path,
                                                  self.headers.get("Proxy-Authorization", "-")))

        def authorized(self):
            if not args.user:
                return True
            want = "Basic " + base64.b64encode(("%s:%s" % (args.user, args.password)).encode()).decode()
            if self.headers.get("Proxy-Authorization") == want:
                return True
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="test"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return False

        def do_CONNECT(self):
            self.note()
            if not self.authorized():
                return
            host, port = self.path.rsplit(":", 1)
            upstream = socket.create_connection((host, int(port)))
            self.send_response(200, "Connection established")
            self.end_headers()
            self.close_connection = True
            sockets = [self.connection, upstream]
            while True:
                readable, _, _ = select.select(sockets, [], [], 30)
                if not readable:
                    break
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        upstream.close()
                        return
                    (upstream if s is self.connection else self.connection).sendall(data)

        def do_POST(self):
            self.note()
            n = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(n)
            if not self.authorized():
                return
            from urllib.parse import urlsplit
            u = urlsplit(self.path)
            if u.path.startswith("/echo/"):
                # A proxy's error page that repeats the request's headers.
                code, page, ctype = echo_reply(u.path, self.headers)
                self.send_response(code)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)
                return
            conn = http.client.HTTPConnection(u.hostname, u.port, timeout=30)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in ("proxy-authorization", "proxy-connection", "host")}
            conn.request("POST", u.path, body=body, headers=headers)
            r = conn.getresponse()
            data = r.read()
            self.send_response(r.status)
            for k, v in r.getheaders():
                if k.lower() not in ("content-length", "connection", "transfer-encoding"):
                    self.send_header(k, v)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    return Proxy


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up early (size caps, time-outs) are expected.
        if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--tls", action="store_true")
    ap.add_argument("--client-ca")
    ap.add_argument("--user")
    ap.add_argument("--password", default="")
    ap.add_argument("--proxy", action="store_true")
    ap.add_argument("--log")
    ap.add_argument("--work", required=True, help="scratch directory, removed by the caller")
    args = ap.parse_args()

    if args.proxy:
        handler = make_proxy_handler(args)
    else:
        handler = make_handler(args, Authority(args.fixtures, args.work))
    server = Server(("127.0.0.1", 0), handler)
    if args.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(args.fixtures, "server-chain.pem"), os.path.join(args.fixtures, "server.key"))
        if args.client_ca:
            ctx.verify_mode = ssl.CERT_REQUIRED
            ctx.load_verify_locations(args.client_ca)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
