#!/usr/bin/env bash
# The check fails over a tree where util reaches up to app and byo sideways
# to byo_codex, and names both includes; the includes that point down pass.
check=$1
fixture=$(dirname "$0")/fixture
if out=$("$check" "$fixture"); then
    echo "the check passed a tree that reaches up"
    exit 1
fi
echo "$out"
grep -qx 'util/text.h:2: util includes app, which is not below it' <<<"$out"
grep -qx 'byo/session.cpp:1: byo includes byo_codex, which is not below it' <<<"$out"
[[ $(wc -l <<<"$out") -eq 2 ]]
