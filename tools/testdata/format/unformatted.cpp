// A fixture for check_format.sh: not as clang-format writes it.
int  main( ){return 0 ;}
