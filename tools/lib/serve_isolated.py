"""A static file server for the web player: DIRECTORY on 127.0.0.1:PORT, every
answer with the cross-origin isolation headers and no caching.

    python3 serve_isolated.py DIRECTORY PORT [-q] [--plain]

PORT 0 picks a free port; the first line printed is "serving http://127.0.0.1:N/".
-q leaves out the request log; --plain leaves out the isolation headers (a
plain static server, as the page's tests of that case need).
"""
import functools
import http.server
import sys


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".js": "text/javascript",
        ".wasm": "application/wasm",
        ".css": "text/css",
        ".html": "text/html",
    }

    def end_headers(self):
        if "--plain" not in sys.argv:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        if "-q" not in sys.argv:
            super().log_message(format, *args)


def main():
    directory, port = sys.argv[1], int(sys.argv[2])
    handler = functools.partial(IsolatedHandler, directory=directory)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print(f"serving http://127.0.0.1:{server.server_address[1]}/ (Ctrl-C stops)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
