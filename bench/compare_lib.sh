# Shared by the side-by-side benchmarks (sourced, not run):
#   start_sandbox http|https   starts the API server sandbox; sets URL, PORT, CA
#                              (the CA file, https only), KUBE_ARGS and CURL_TLS
#                              (kubectl's and curl's flags for it)
#   write_cvctl_config DIR     a cvctl configuration of that server in DIR/config
#   counted FILE COMMAND...    runs COMMAND with its TCP connections to the
#                              sandbox counted into FILE (strace, connect calls only)
#   ratio A B                  A / B with two decimals ("-" when B is 0)

start_sandbox() {  # scheme
  local tls=()
  [[ $1 == https ]] && tls=(--tls)
  coproc SANDBOX { exec python3 "$SRC/test/sandbox/apiserver.py" --port 0 "${tls[@]}"; }
  read -r URL <&"${SANDBOX[0]}"
  CA= KUBE_ARGS=() CURL_TLS=()
  if [[ $1 == https ]]; then
    read -r CA <&"${SANDBOX[0]}"
    # Over TLS kubectl asks for a user name when it has no credentials; the
    # sandbox, told of no tokens, takes any as anonymous.
    KUBE_ARGS=(--certificate-authority "$CA" --token bench)
    CURL_TLS=(--cacert "$CA")
  fi
  PORT=${URL##*:}
}

stop_sandbox() {
  [[ -n ${SANDBOX_PID:-} ]] || return 0
  kill "$SANDBOX_PID" 2>/dev/null || true
  wait "$SANDBOX_PID" 2>/dev/null || true
}

write_cvctl_config() {  # dir
  mkdir -p "$1"
  {
    printf 'server: %s\n' "$URL"
    [[ -n $CA ]] && printf 'certificate-authority-data: %s\n' "$(base64 -w0 "$CA")"
    printf 'auth:\n  issuer: https://issuer.example\n  audience: aud\n  client-id: cid\n'
  } >"$1/config"
  chmod 600 "$1/config"
}

# Only connect calls stop the traced program (seccomp filter), so the count
# costs the measured run little.
counted() {  # file, command...
  local out=$1 trace
  shift
  trace=$(mktemp)
  strace -f -qq --seccomp-bpf -e trace=connect -o "$trace" "$@"
  local rc=$?
  grep -c "sin_port=htons($PORT)" "$trace" >"$out" || true
  rm -f "$trace"
  return $rc
}

ratio() {  # a, b
  if [[ $(echo "$2 == 0" | bc) == 1 ]]; then echo "-"; else printf '%.2f' "$(echo "$1 / $2" | bc -l)"; fi
}
