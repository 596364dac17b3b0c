#!/bin/sh
# A fake print-mode coding agent, put on PATH under an agent's name by the
# tests. It writes its arguments, NUL-separated, to $FAKE_AGENT_ARGS and then
# runs the shell text in $FAKE_AGENT_DO in its working folder.
if [ -n "$FAKE_AGENT_ARGS" ]; then printf '%s\0' "$@" > "$FAKE_AGENT_ARGS"; fi
eval "$FAKE_AGENT_DO"
