/* Debian's Chart.js (libjs-chart.js), built into lum-binlog so that every
   report inlines it without reading anything at run time. */
  .section .rodata
  .global lum_chartjs
  .type lum_chartjs, @object
lum_chartjs:
  .incbin LUM_CHARTJS_FILE
  .byte 0
  .size lum_chartjs, . - lum_chartjs
  .section .note.GNU-stack, "", @progbits
