/* A small program for the code-signing tests: it carries the two sections a
   signer fills in, "__timestamp" (8 bytes) and "__objname", and exits with 7. */
__attribute__((used, section("__timestamp"))) static const unsigned char timestamp[8] = {0};
__attribute__((used, section("__objname"))) static const char objname[256] = {0};

int main(void)
{
    return 7;
}
