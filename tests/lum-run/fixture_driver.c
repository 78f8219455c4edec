/* A shared object that stands in for a driver where only its exports
 * matter: staging looks for glDrawArrays to tell a GLES driver. */
#ifdef LUM_FIXTURE_GLES
void glDrawArrays(unsigned mode, int first, int count) {
  (void)mode, (void)first, (void)count;
}
#else
/* The plain one only imports it (a driver that calls another library's
 * GLES): that provides no GLES. */
void glDrawArrays(unsigned mode, int first, int count);
void lum_fixture_draw(void) { glDrawArrays(4, 0, 3); }
#endif
/* Not exported under that name by the plain build. */
int lum_fixture_driver(void) { return 0; }
