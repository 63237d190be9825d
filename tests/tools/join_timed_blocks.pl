#!/usr/bin/perl
# Joins format 5 recordings into one, as a recorder that pauses writes it:
# the video blocks of each file are renumbered to go on from the last block
# of the file before, so that only the timestamps jump.
# Usage: join_timed_blocks.pl IN... OUT
use strict;
use warnings;

my $out = pop @ARGV;
open(my $o, '>:raw', $out) or die "$out: $!\n";
my $next = 1;
for my $path (@ARGV) {
    open(my $f, '<:raw', $path) or die "$path: $!\n";
    local $/;
    my $d = <$f>;
    close $f;
    my ($at, $first) = (0, undef);
    while ($at < length $d) {
        die "$path: a block is cut short at byte $at\n" if $at + 16 > length $d;
        my $code = unpack('N', substr($d, $at, 4));
        if ($code == 0x1F2) {  # video: 16-byte header, sequence number at 12, 1024 bytes
            my $seq = unpack('V', substr($d, $at + 12, 4));
            $first //= $seq;
            substr($d, $at + 12, 4) = pack('V', $seq - $first + $next);
            $at += 16 + 1024;
        } elsif ($code == 0x1F0) {  # audio: length at 6
            $at += 16 + unpack('v', substr($d, $at + 6, 2));
        } else {
            die sprintf("%s: no block header at byte %d (0x%08x)\n", $path, $at, $code);
        }
    }
    die "$path: ends inside a block\n" if $at != length $d;
    my $blocks = 0;
    for ($at = 0; $at < length $d;) {
        if (unpack('N', substr($d, $at, 4)) == 0x1F2) {
            ++$blocks;
            $at += 1040;
        } else {
            $at += 16 + unpack('v', substr($d, $at + 6, 2));
        }
    }
    $next += $blocks;
    print $o $d;
}
close $o or die "$out: $!\n";
