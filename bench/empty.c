/* A process that does nothing, built as the floor is: what starting and
 * ending any C program costs. */
int main(void) { return 0; }
