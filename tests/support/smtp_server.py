"""A real SMTP server for the tests (aiosmtpd), on 127.0.0.1 and a free port.

Arguments: the folder where each received message is stored as a file, and
optionally "login" to offer and require AUTH LOGIN with user "bot", password
"secret", "ipv6" to listen on ::1 instead, "host=ADDRESS" to listen on another
IPv4 address of this machine (one that is not loopback), "slow" to take two seconds over each
message, "starttls=CERT:KEY" to offer STARTTLS with that certificate and key, and
"smtps=CERT:KEY" to speak TLS from the connection's start. Each message file holds
the envelope sender, the recipients, the authenticated user, whether the session
was encrypted, and the message text. Prints its port on the first line and
stops when its standard input closes.
"""
import asyncio
import os
import ssl
import socket
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

FOLDER = sys.argv[1]
LOGIN = "login" in sys.argv[2:]
HOST = "::1" if "ipv6" in sys.argv[2:] else "127.0.0.1"
for arg in sys.argv[2:]:
    if arg.startswith("host="):
        HOST = arg[len("host="):]
SLOW = "slow" in sys.argv[2:]
TLS = {}
for arg in sys.argv[2:]:
    if "=" in arg and not arg.startswith("host="):
        kind, files = arg.split("=", 1)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(*files.split(":"))
        TLS[kind] = context


class Store:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        if SLOW:
            await asyncio.sleep(2)
        Store.count += 1
        data = session.auth_data
        user = data.decode() if isinstance(data, bytes) else ""
        with open(os.path.join(FOLDER, "mail%d.txt" % Store.count), "wb") as f:
            tls = "yes" if session.ssl is not None or "smtps" in TLS else "no"
            f.write(("FROM %s\nTO %s\nUSER %s\nTLS %s\n\n" % (envelope.mail_from, ",".join(envelope.rcpt_tos), user, tls)).encode())
            f.write(envelope.original_content or envelope.content)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login == b"bot" and auth_data.password == b"secret":
        return AuthResult(success=True, auth_data=b"bot")
    return AuthResult(success=False, handled=False)


probe = socket.socket(socket.AF_INET6 if HOST == "::1" else socket.AF_INET)
probe.bind((HOST, 0))
port = probe.getsockname()[1]
probe.close()

options = dict(auth_require_tls=False, authenticator=authenticate, auth_required=LOGIN) if LOGIN else {}
if "starttls" in TLS:
    options["tls_context"] = TLS["starttls"]
controller = Controller(Store(), hostname=HOST, port=port, server_kwargs=options, ssl_context=TLS.get("smtps"))
controller.start()
print(port, flush=True)
sys.stdin.read()
controller.stop()
