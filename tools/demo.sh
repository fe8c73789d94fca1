#!/usr/bin/env bash
# Runs the demo: installs what is missing, builds, installs the client into
# a folder of its own, starts the reference game server on loopback with a
# demo account, the service web site on port 8000 and the community web site
# on port 8080, and starts the client with that login remembered.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
BUILD_DIR="$BUILD_DIR" bash tools/build.sh

DEMO_DIR="$BUILD_DIR/demo"
cmake --install "$BUILD_DIR" --component folder --prefix "$DEMO_DIR/Posyvale" >/dev/null

SERVER="$BUILD_DIR/bin/posyvaled"
DATABASE="$DEMO_DIR/server.db"
ADDRESS=127.0.0.1
SERVICE_SITE="http://$ADDRESS:8000"
COMMUNITY_SITE="http://$ADDRESS:8080"
if [ ! -f "$DATABASE" ]; then
  "$SERVER" --db "$DATABASE" add-account demo demo --handle Hana --appearance 1 --x 300 --y 240 --map 0 >/dev/null
  "$SERVER" --db "$DATABASE" add-account guest guest --handle Taro --appearance 2 --x 360 --y 240 --map 0 >/dev/null
  "$SERVER" --db "$DATABASE" add-news "Posyvale の世界へようこそ！アイテムＳｈｏｐで買い物をしてみましょう。" >/dev/null
fi

# The remembered login: ID "demo" and the password "demo" in its stored form.
INI="$DEMO_DIR/Posyvale/Posyvale.ini"
if [ ! -f "$INI" ]; then
  printf '[Posyvale]\r\nID=demo\r\nPASS=&4&5&=&?\r\n' > "$INI"
fi

"$SERVER" --db "$DATABASE" --address "$ADDRESS" --welcome-ticker "ようこそ Posyvale へ！" \
  --http "$ADDRESS:8000" --community-http "$ADDRESS:8080" --pictures "$DEMO_DIR/Posyvale" \
  2>"$DEMO_DIR/server.log" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
sleep 0.5

echo "Game server on $ADDRESS:40000, service site $SERVICE_SITE, community site $COMMUNITY_SITE"
echo "(log: $DEMO_DIR/server.log). Log in as demo / demo, or register a new user with 新規登録."
echo "A second user: bash tools/second-client.sh (logs in as guest / guest)."
status=0
POSYVALE_SERVICE_HOST=$ADDRESS POSYVALE_SERVICE_SITE=$SERVICE_SITE POSYVALE_COMMUNITY_SITE=$COMMUNITY_SITE \
  "$DEMO_DIR/Posyvale/Posyvale" || status=$?
echo "Posyvale ended with status $status."
