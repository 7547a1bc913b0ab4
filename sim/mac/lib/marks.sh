# What a Mac's file system keeps beside the mode bits, which Linux in a user
# namespace cannot show as a Mac does: ACL entries (verb acl) and file flags
# (verb flags). Both are kept by inode in /.sim/config, so that a rename
# keeps them. Sourced by the stand-ins that read them: stat, find and chmod
# (whose -N takes the entries off).
#   /.sim/config/acl    DEV:INODE<TAB>MODE<TAB>ENTRY   (MODE: the Mac's, octal)
#   /.sim/config/flags  DEV:INODE<TAB>FLAGS
# An ACL entry is real: the other users get the access it gives, through a
# Linux ACL, whose mask shows in the group bits; the stand-ins show MODE.

mark_key() { /.host-usr/bin/stat -c '%d:%i' -- "$1" 2>/dev/null; }

# mac_mode KEY: the Mac's mode bits of an inode with an ACL entry, if any
mac_mode() {
    local key mode _
    [[ -s /.sim/config/acl ]] || return 1
    while IFS=$'\t' read -r key mode _; do
        [[ $key == "$1" ]] && { echo "$mode"; return 0; }
    done </.sim/config/acl
    return 1
}
