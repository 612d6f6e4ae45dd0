"""Serves the browser build on 127.0.0.1 with the cross-origin isolation headers its threads need."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webpage  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port", type=int, default=8080)
    a = ap.parse_args()
    os.environ.setdefault("LK_WEB_SERVER_LOG", "1")
    server = webpage.serve(a.root, a.port)
    print("serving %s on http://127.0.0.1:%d/larkspan.html" % (a.root, server.server_address[1]), flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        server.shutdown()


if __name__ == "__main__":
    main()
