# Sourced by the install tests. Root's programs keep their data in /var/lib/orvalo:
# as root the tests run the installed programs as nobody, so that they never write
# there. as_user_setup TREE HOME lets nobody into TREE (made 0700 by mktemp) and
# gives it HOME; "${as_user[@]}" then goes before each program (empty for others).
as_user=()
as_user_setup() {
  if [ "$(id -u)" = 0 ]; then
    chmod 755 "$1"
    chown nobody "$2"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
}
