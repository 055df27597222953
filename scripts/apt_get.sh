# Sourced by the set-up script: `apt_get ARGS...` runs apt-get and, while another package manager (an unattended
# upgrade, a second apt-get) holds one of apt's locks, waits for it instead of failing, up to apt_lock_wait
# seconds in all. apt-get waits for dpkg's lock itself when told to; the lock of the package lists (apt-get update)
# and of the download folder it does not wait for, so those attempts are repeated.

apt_lock_wait=600
apt_lock_retry_every=5

apt_get() {
    local waited=0 status errors
    errors=$(mktemp)
    while true; do
        status=0
        apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" "$@" 2>"$errors" || status=$?
        cat "$errors" >&2
        if [ "$status" -eq 0 ] || ! grep -qE 'Could not get lock|Unable to lock' "$errors" ||
            [ "$waited" -ge "$apt_lock_wait" ]; then
            break
        fi
        if [ "$waited" -eq 0 ]; then
            echo "apt-get $1: another package manager holds apt's lock; waiting up to $apt_lock_wait s for it" >&2
        fi
        sleep "$apt_lock_retry_every"
        waited=$((waited + apt_lock_retry_every))
    done
    rm -f "$errors"
    return "$status"
}
