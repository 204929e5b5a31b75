"""TLS for the test servers (business_backend.py, backend_standin.py,
https_server.py, analytics_backend.py): each accepted connection does its
handshake in its own request thread. Done in accept(), as ssl's listening
socket does by default, one client slow to say hello (a loaded machine, a
connection opened and left) holds up every connection after it, and a
client with a short time limit gives up before its request is even read."""

import http.server
import ssl


class ThreadedTlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024
    allow_reuse_address = True

    def use_tls(self, cert, key):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def finish_request(self, request, client_address):
        if isinstance(request, ssl.SSLSocket):
            try:
                request.do_handshake()
            except (ConnectionError, ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)
