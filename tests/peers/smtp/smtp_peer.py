"""An SMTP submission peer for the mail tests, on aiosmtpd.

Listens on a free 127.0.0.1 port (or the one given) and prints "ready <port>" once it accepts
connections. Modes: starttls (STARTTLS offered and required before AUTH),
implicit (TLS from the first byte) and plain (no STARTTLS at all). AUTH PLAIN
and LOGIN check one user and password, AUTH XOAUTH2 one token (a refused token
gets the error challenge first). Every message taken is appended to the output
file as one line of three tab-separated fields: the envelope sender, the
recipients joined by commas, and the DATA bytes as the server took them
(dot-stuffing undone), base64.

Recipients steer faults: one beginning with "refuse" is answered 550; a message
to one beginning with "drop-after-data" is recorded and the connection is then
cut without a reply. The process ends when its standard input closes, so it
never outlives the test program that started it.
"""

import argparse
import asyncio
import base64
import json
import logging
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, args):
        self.args = args

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refuse"):
            return "550 5.1.1 <%s>: mailbox unavailable" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        record = "\t".join(
            [
                envelope.mail_from,
                ",".join(envelope.rcpt_tos),
                base64.b64encode(envelope.original_content).decode("ascii"),
            ]
        )
        with open(self.args.out, "a", encoding="utf-8") as f:
            f.write(record + "\n")
        if any(r.startswith("drop-after-data") for r in envelope.rcpt_tos):
            server.transport.abort()
        return "250 2.0.0 queued"

    async def auth_XOAUTH2(self, server, args):
        try:
            raw = base64.b64decode(args[1], validate=True).decode("utf-8")
            fields = dict(p.split("=", 1) for p in raw.split("\x01") if "=" in p)
        except Exception:
            fields = {}
        if fields.get("user") == self.args.user and fields.get("auth") == "Bearer " + self.args.token:
            return AuthResult(success=True, auth_data=LoginPassword(fields["user"].encode(), b""))
        challenge = json.dumps({"status": "401", "schemes": "bearer", "scope": "mail"}).encode()
        await server.challenge_auth(challenge)
        return AuthResult(success=False, handled=False, message="535 5.7.8 Username and Password not accepted")


def authenticator(args):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (
            isinstance(auth_data, LoginPassword)
            and auth_data.login == args.user.encode()
            and auth_data.password == args.password.encode()
        )
        return AuthResult(success=ok, handled=False)

    return check


async def serve(args):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    loop = asyncio.get_running_loop()

    def factory():
        return SMTP(
            Handler(args),
            hostname="peer.test",
            tls_context=context if args.mode == "starttls" else None,
            require_starttls=args.mode == "starttls",
            authenticator=authenticator(args),
            auth_require_tls=args.mode == "starttls",
        )

    server = await loop.create_server(
        factory, "127.0.0.1", args.port, ssl=context if args.mode == "implicit" else None
    )
    print("ready %d" % server.sockets[0].getsockname()[1], flush=True)
    await loop.run_in_executor(None, sys.stdin.buffer.read)
    server.close()


def main():
    warnings.simplefilter("ignore")
    # aiosmtpd warns about its own legacy field on every login.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["starttls", "implicit", "plain"], required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--token", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--port", type=int, default=0)
    asyncio.run(serve(p.parse_args()))


if __name__ == "__main__":
    main()
